// Columns of the point streams; see columns.h.
#include "columns.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace geonav::cli {

namespace {

// from_chars reads no leading '+'; a sign is allowed before digits only.
std::string_view drop_plus(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
    s.remove_prefix(1);
  return s;
}

// from_chars also reads "inf" and "nan"; a coordinate must be a number.
bool is_decimal(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
      return false;
  return !s.empty();
}

template <class T> std::optional<T> parse_real(std::string_view column) {
  column = drop_plus(column);
  if (!is_decimal(column))
    return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(column.data(), column.data() + column.size(), value);
  if (ec != std::errc() || end != column.data() + column.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

} // namespace

bool is_pass_through(std::string_view line) {
  std::string_view t = trim(line);
  return t.empty() || t.front() == '#';
}

bool split_columns(std::string_view line, std::vector<std::string_view> &columns,
                   std::string &reason) {
  columns.clear();
  std::string_view rest = line;
  for (;;) {
    std::size_t comma = rest.find(',');
    std::string_view field = rest.substr(0, comma);
    bool last = comma == std::string_view::npos;
    std::size_t before = columns.size();
    std::size_t i = 0;
    while (i < field.size()) {
      while (i < field.size() && is_blank(field[i]))
        ++i;
      std::size_t start = i;
      while (i < field.size() && !is_blank(field[i]))
        ++i;
      if (i > start)
        columns.push_back(field.substr(start, i - start));
    }
    // A comma needs a column on each side of it.
    bool saw_comma = line.find(',') != std::string_view::npos;
    if (saw_comma && columns.size() == before) {
      reason = "empty column between commas";
      return false;
    }
    if (last)
      return true;
    rest.remove_prefix(comma + 1);
  }
}

bool leading_columns(std::string_view line, std::size_t count,
                     std::vector<std::string_view> &columns, std::string &reason) {
  columns.clear();
  std::size_t i = 0;
  bool after_comma = false;
  while (columns.size() < count) {
    while (i < line.size() && is_blank(line[i]))
      ++i;
    if (i == line.size()) {
      if (after_comma) {
        reason = "empty column between commas";
        return false;
      }
      return true;
    }
    if (line[i] == ',') {
      if (columns.empty() || after_comma) {
        reason = "empty column between commas";
        return false;
      }
      after_comma = true;
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i]) && line[i] != ',')
      ++i;
    columns.push_back(line.substr(start, i - start));
    after_comma = false;
  }
  return true;
}

bool text_after(std::string_view line, std::string_view last, std::string_view &rest,
                std::string &reason) {
  rest = line.substr(static_cast<std::size_t>(last.data() + last.size() - line.data()));
  std::string_view t = trim(rest);
  if (t.empty()) {
    rest = {};
    return true;
  }
  if (t.front() == ',') {
    std::string_view after = trim(t.substr(1));
    if (after.empty() || after.front() == ',') {
      reason = "empty column between commas";
      return false;
    }
  }
  return true;
}

std::optional<double> parse_double(std::string_view column) { return parse_real<double>(column); }

std::optional<float> parse_float(std::string_view column) { return parse_real<float>(column); }

bool is_nan(std::string_view column) {
  if (!column.empty() && (column[0] == '+' || column[0] == '-'))
    column.remove_prefix(1);
  return column.size() == 3 && (column[0] | 0x20) == 'n' && (column[1] | 0x20) == 'a' &&
         (column[2] | 0x20) == 'n';
}

std::optional<std::int32_t> parse_int(std::string_view column) {
  column = drop_plus(column);
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(column.data(), column.data() + column.size(), value);
  if (ec != std::errc() || end != column.data() + column.size() || column.empty())
    return std::nullopt;
  return value;
}

void append_fixed(std::string &out, double value, int decimals) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  char buffer[400]; // a double in fixed notation has at most 309 integer digits
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    out += "nan";
    return;
  }
  out.append(buffer, end);
}

void append_shortest(std::string &out, double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_shortest(std::string &out, float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

bool LineReader::fill() {
  if (eof_)
    return false;
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (end_ == sizeof buffer_) {
    // Only a CR at the end of what was read is left: keep it for the byte
    // after it.
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer_ + end_, sizeof buffer_ - end_);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::system_error(errno, std::generic_category(), "cannot read " + name_);
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

bool LineReader::waiting() {
  const char *start = buffer_ + begin_;
  const std::size_t size = end_ - begin_;
  const void *cr = std::memchr(start, '\r', size);
  // A CR ends a line once the byte after it is known.
  if (eof_ || std::memchr(start, '\n', size) ||
      (cr && static_cast<const char *>(cr) + 1 < start + size))
    return true;
  struct pollfd p {};
  p.fd = fd_;
  p.events = POLLIN;
  int n;
  do
    n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  // An error of poll itself: let the next read find out what is the matter.
  return n != 0;
}

bool LineReader::next(std::string &line, bool &too_long) {
  line.clear();
  return append_next(line, too_long);
}

bool LineReader::append_next(std::string &text, bool &too_long) {
  too_long = false;
  bool any = false;
  std::size_t length = 0;
  for (;;) {
    if (begin_ == end_ && !fill())
      return any;
    any = true;
    const char *start = buffer_ + begin_;
    const std::size_t size = end_ - begin_;
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', size));
    const std::size_t before_nl = nl ? static_cast<std::size_t>(nl - start) : size;
    const char *cr = static_cast<const char *>(std::memchr(start, '\r', before_nl));
    // The line's text in the buffer, and whether its end is there too. A
    // CR before LF stays in the line (a blank, as in the columns); a lone
    // CR ends the line as LF does, and is dropped.
    std::size_t take = before_nl;
    bool ends = nl != nullptr;
    bool held_cr = false;
    if (cr && cr + 1 != nl) {
      take = static_cast<std::size_t>(cr - start);
      ends = cr + 1 < start + size;
      held_cr = !ends;
    }
    std::size_t room = MAX_LINE - length;
    if (take > room) {
      too_long = true;
      text.append(start, room);
      length += room;
    } else if (!too_long) {
      text.append(start, take);
      length += take;
    }
    begin_ += take;
    if (held_cr) {
      // A CR at the end of what was read: the next byte (or the end of the
      // input) tells a lone CR from a CR LF.
      if (!fill()) {
        ++begin_;
        return true;
      }
      continue;
    }
    if (ends) {
      ++begin_;
      return true;
    }
  }
}

} // namespace geonav::cli
