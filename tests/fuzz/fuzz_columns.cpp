// Fuzz target: the point streams. The input is a stream of lines, in which
// the byte 0x01 followed by two bytes N (high, low) stands for N copies of
// '7', so that short inputs reach lines near and beyond the reader's limit.
//
// Properties: the line reader returns the stream's lines (ended by LF, CR
// LF or a lone CR), each cut at MAX_LINE and flagged when it was longer; the
// stream with its LF made CR or CR LF gives the same lines; the columns are the runs of
// characters other than blanks and commas, refused exactly when a comma
// leaves an empty column; a number that parse_double, parse_float or
// parse_int accepts is the value strtod, strtof or strtol read from the
// whole text, and a plain decimal that these read without range error is
// accepted; the shortest text of a value reads back to its bits.
#include "columns.h"
#include "fuzz_support.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace geonav::cli;

namespace {

constexpr std::size_t MAX_STREAM = 4u << 20;

std::string expand(const std::uint8_t *data, std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size && s.size() < MAX_STREAM; ++i) {
    if (data[i] == 0x01 && i + 2 < size) {
      s.append(static_cast<std::size_t>(data[i + 1]) << 8 | data[i + 2], '7');
      i += 2;
    } else {
      s += static_cast<char>(data[i]);
    }
  }
  return s;
}

// The lines of the stream as the reader must give them: a line ends at LF,
// CR LF (its CR kept in the line) or a lone CR (dropped).
std::vector<std::pair<std::string, bool>> expected_lines(const std::string &s) {
  std::vector<std::pair<std::string, bool>> lines;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = pos;
    while (end < s.size() && s[end] != '\n' &&
           !(s[end] == '\r' && (end + 1 == s.size() || s[end + 1] != '\n')))
      ++end;
    const std::size_t len = end - pos;
    lines.emplace_back(s.substr(pos, std::min(len, LineReader::MAX_LINE)),
                       len > LineReader::MAX_LINE);
    pos = end + 1;
  }
  return lines;
}

// The stream with its LF line ends made CR or CR LF: the reader gives the
// same lines, but for the CR of each CR LF.
std::string with_line_ends(const std::string &s, const char *end) {
  std::string out;
  for (char c : s)
    if (c == '\n')
      out += end;
    else
      out += c;
  return out;
}

void check_reader(const std::string &stream) {
  const int fd = memfd_create("stream", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create failed");
  FUZZ_CHECK(write(fd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size()),
             "writing the stream failed");
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0, "lseek failed");
  const auto expected = expected_lines(stream);
  LineReader reader(fd);
  std::string line;
  bool too_long = false;
  std::size_t n = 0;
  while (reader.next(line, too_long)) {
    FUZZ_CHECK(n < expected.size(), "the reader returns a line %zu beyond the stream's %zu", n + 1,
               expected.size());
    FUZZ_CHECK(line == expected[n].first && too_long == expected[n].second,
               "line %zu: %zu bytes, cut %d; expected %zu bytes, cut %d", n + 1, line.size(),
               too_long, expected[n].first.size(), expected[n].second);
    ++n;
  }
  FUZZ_CHECK(n == expected.size(), "the reader ends after %zu of %zu lines", n, expected.size());
  close(fd);
}

bool blank_or_comma(char c) { return is_blank(c) || c == ','; }

// The columns of a line: the runs of characters other than blanks and
// commas; false when a comma leaves a field without one.
bool expected_columns(std::string_view line, std::vector<std::string_view> &columns) {
  columns.clear();
  bool comma = false, field_has_column = false, ok = true;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ',') {
      ok = ok && field_has_column;
      comma = true;
      field_has_column = false;
      ++i;
    } else if (is_blank(line[i])) {
      ++i;
    } else {
      std::size_t j = i;
      while (j < line.size() && !blank_or_comma(line[j]))
        ++j;
      columns.push_back(line.substr(i, j - i));
      field_has_column = true;
      i = j;
    }
  }
  return ok && (!comma || field_has_column);
}

bool digits(std::string_view s, std::size_t &i) {
  const std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    ++i;
  return i > start;
}

// [+-] digits [. [digits]] or [+-] . digits, then [eE [+-] digits].
bool plain_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  bool mantissa = digits(s, i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa = digits(s, i) || mantissa;
  }
  if (!mantissa)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    if (!digits(s, i))
      return false;
  }
  return i == s.size();
}

bool plain_integer(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  return digits(s, i) && i == s.size();
}

void check_number(std::string_view column) {
  const std::string text(column); // NUL-terminated for the C library
  const char *begin = text.c_str();
  const bool whole = text.find('\0') == std::string::npos;
  char *end = nullptr;

  errno = 0;
  const double d = std::strtod(begin, &end);
  const bool d_read = whole && !text.empty() && end == begin + text.size() && errno == 0;
  const std::optional<double> pd = parse_double(column);
  if (pd) {
    FUZZ_CHECK(whole && end == begin + text.size() && std::isfinite(d) &&
                   std::bit_cast<std::uint64_t>(*pd) == std::bit_cast<std::uint64_t>(d),
               "parse_double reads '%s' as %a, strtod as %a to byte %td", begin, *pd, d,
               end - begin);
    std::string out;
    append_shortest(out, *pd);
    const std::optional<double> back = parse_double(out);
    FUZZ_CHECK(back && std::bit_cast<std::uint64_t>(*back) == std::bit_cast<std::uint64_t>(*pd),
               "the shortest text '%s' of %a does not read back", out.c_str(), *pd);
  } else {
    FUZZ_CHECK(!(d_read && plain_decimal(column) && std::isfinite(d)),
               "parse_double refuses '%s', which strtod reads as %a", begin, d);
  }

  errno = 0;
  const float f = std::strtof(begin, &end);
  const bool f_read = whole && !text.empty() && end == begin + text.size() && errno == 0;
  const std::optional<float> pf = parse_float(column);
  if (pf) {
    FUZZ_CHECK(
        whole && end == begin + text.size() && std::isfinite(f) && geonav::fuzz::same_bits(*pf, f),
        "parse_float reads '%s' as %a, strtof as %a to byte %td", begin, *pf, f, end - begin);
    std::string out;
    append_shortest(out, *pf);
    const std::optional<float> back = parse_float(out);
    FUZZ_CHECK(back && geonav::fuzz::same_bits(*back, *pf),
               "the shortest text '%s' of %a does not read back", out.c_str(), *pf);
  } else {
    FUZZ_CHECK(!(f_read && plain_decimal(column) && std::isfinite(f)),
               "parse_float refuses '%s', which strtof reads as %a", begin, f);
  }

  errno = 0;
  const long l = std::strtol(begin, &end, 10);
  const bool l_read = whole && !text.empty() && end == begin + text.size() && errno == 0 &&
                      l >= INT32_MIN && l <= INT32_MAX;
  const std::optional<std::int32_t> pi = parse_int(column);
  if (pi)
    FUZZ_CHECK(l_read && *pi == l, "parse_int reads '%s' as %d, strtol as %ld to byte %td", begin,
               *pi, l, end - begin);
  else
    FUZZ_CHECK(!(l_read && plain_integer(column)),
               "parse_int refuses '%s', which strtol reads as %ld", begin, l);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string stream = expand(data, size);
  check_reader(stream);
  // The same stream with other line ends, when it has no CR of its own.
  if (stream.find('\r') == std::string::npos && stream.size() < MAX_STREAM / 2) {
    const auto lf = expected_lines(stream);
    for (const char *end : {"\r", "\r\n"}) {
      const std::string other = with_line_ends(stream, end);
      check_reader(other);
      auto lines = expected_lines(other);
      for (auto &[line, cut] : lines)
        if (end[1] == '\n' && !cut && !line.empty() && line.back() == '\r')
          line.pop_back();
      FUZZ_CHECK(lines.size() == lf.size(), "%zu lines with %s line ends, %zu with LF",
                 lines.size(), end[1] ? "CR LF" : "CR", lf.size());
      for (std::size_t i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(lines[i].first == lf[i].first || lines[i].second,
                   "line %zu differs with %s line ends", i + 1, end[1] ? "CR LF" : "CR");
    }
  }

  std::vector<std::string_view> columns, expected;
  std::string reason;
  for (const auto &[line, cut] : expected_lines(stream)) {
    if (cut || is_pass_through(line))
      continue;
    const bool ok = split_columns(line, columns, reason);
    const bool expected_ok = expected_columns(line, expected);
    FUZZ_CHECK(ok == expected_ok, "split_columns %s a line that %s", ok ? "accepts" : "refuses",
               expected_ok ? "has a column in every field" : "has an empty field");
    if (!ok) {
      FUZZ_CHECK(!reason.empty(), "a refused line without a reason");
      continue;
    }
    FUZZ_CHECK(columns == expected, "split_columns gives %zu columns, expected %zu", columns.size(),
               expected.size());
    for (std::string_view column : columns)
      check_number(column);
    // The parsers take any text, blanks and all.
    check_number(line);
  }
  return 0;
}
