// Reading, checking and writing orbit-and-attitude records; the forms are
// described in record_io.h.
#include "record_io.h"

#include "atomic_file.h"
#include "blanks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace geonav {

namespace {

constexpr std::array<int, 5> BLOCKS = {oa::ROLL_BLOCK, oa::PITCH_BLOCK, oa::YAW_BLOCK,
                                       oa::ROLLMIS_BLOCK, oa::PITCHMIS_BLOCK};
constexpr std::array<const char *, 5> BLOCK_NAMES = {"roll", "pitch", "yaw", "roll misalignment",
                                                     "pitch misalignment"};
// Offsets of the integer words inside a series block.
constexpr std::array<int, 10> INTEGER_OFFSETS = {3, 34, 35, 36, 40, 41, 45, 46, 50, 51};

// A text record larger than this is not a record; reading stops there.
constexpr std::size_t MAX_RECORD_FILE = 1 << 20;

std::string where(std::string_view name, int line, int word) {
  std::string s(name);
  if (line > 0)
    s += ":" + std::to_string(line);
  if (word > 0)
    s += ": word " + std::to_string(word) + " (" + describe_word(word) + ")";
  return s;
}

[[noreturn]] void fail(std::string_view name, int line, int word, const std::string &what) {
  throw RecordError(where(name, line, word) + ": " + what);
}

// A token in quotes, for a message.
std::string quoted(std::string_view token) {
  std::string s(1, '\'');
  s.append(token);
  s += '\'';
  return s;
}

// One word of a text record, decoded into its 32 bits.
std::uint32_t decode_word(std::string_view token, int word, std::string_view name, int line) {
  const char *first = token.data();
  const char *last = token.data() + token.size();
  const std::string shown = quoted(token);
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    if (!is_unread_word(word))
      fail(name, line, word,
           "raw bits " + shown +
               " are allowed only for the unread words 1-4 and 12-14; write the value");
    std::uint32_t bits = 0;
    auto [end, ec] = std::from_chars(first + 2, last, bits, 16);
    if (ec != std::errc() || end != last || token.size() > 10)
      fail(name, line, word, "malformed raw bits " + shown + ", expected up to 8 hex digits");
    return bits;
  }
  if (token.back() == 'i' || token.back() == 'I') {
    std::int32_t value = 0;
    const char *digits = first;
    if (digits != last && *digits == '+')
      ++digits;
    auto [end, ec] = std::from_chars(digits, last - 1, value);
    if (ec == std::errc::result_out_of_range)
      fail(name, line, word, "integer " + shown + " does not fit in 32 bits");
    if (ec != std::errc() || end != last - 1 || digits == last - 1)
      fail(name, line, word, "malformed integer " + shown);
    if (!is_integer_word(word))
      fail(name, line, word, "is a real word, but " + shown + " is marked as an integer");
    return std::bit_cast<std::uint32_t>(value);
  }
  float value = 0;
  const char *digits = first;
  if (*digits == '+' && token.size() > 1)
    ++digits;
  auto [end, ec] = std::from_chars(digits, last, value);
  if (ec == std::errc::result_out_of_range)
    fail(name, line, word, "real " + shown + " is out of the range of a single");
  if (ec != std::errc() || end != last)
    fail(name, line, word, "malformed real " + shown);
  if (!std::isfinite(value))
    fail(name, line, word, "real " + shown + " is not a finite number");
  if (is_integer_word(word))
    fail(name, line, word,
         "is an integer word, but " + shown + " is not marked as one (write it as " +
             std::string(token) + "i if it is a whole number)");
  return std::bit_cast<std::uint32_t>(value);
}

bool looks_binary(std::string_view bytes) {
  for (unsigned char c : bytes)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7f ||
        c >= 0x80)
      return true;
  return false;
}

std::string read_file(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw RecordError(path + ": cannot open: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw RecordError(path + ": cannot read: " + std::strerror(EISDIR));
  }
  std::string data;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw RecordError(path + ": cannot read: " + std::strerror(err));
    }
    if (n == 0)
      break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > MAX_RECORD_FILE) {
      ::close(fd);
      throw RecordError(path + ": too large for a record (more than " +
                        std::to_string(MAX_RECORD_FILE) + " bytes)");
    }
  }
  ::close(fd);
  return data;
}

constexpr bool NATIVE_BIG = std::endian::native == std::endian::big;

std::uint32_t swapped(std::uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
}

OaRecord swapped(const OaRecord &rec) {
  OaRecord out;
  for (int n = 1; n <= OaRecord::WORDS; ++n)
    out.set_bits(n, swapped(rec.bits(n)));
  return out;
}

// Largest magnitude that a real word plausibly holds: angles in radians,
// distances in km, rates, times in minutes. A swapped word usually lands far
// outside these, or in the subnormal or tiny range below MIN_PLAUSIBLE.
float plausible_bound(int n) {
  if (n >= oa::ROLL_BLOCK)
    return 1e6f; // series block amplitudes, phases, origins, time constants
  switch (n) {
  case oa::REFRAD:
    return 1e5f;
  case oa::ATTRATE:
    return 1.0f;
  case oa::EXPSTART:
    return 1e9f;
  default:
    break;
  }
  if (n >= oa::LONSER)
    return 1e5f; // orbit series coefficients
  return 8.0f;   // reference angles
}
constexpr float MIN_PLAUSIBLE = 0x1p-64f;

// The words of REC that do not read as a record would hold them: a series
// count beyond its block's room or below 0, a frequency multiple or power of
// an active group beyond 2^16 in magnitude, a real word that is not finite,
// or whose magnitude lies outside its plausible range.
std::vector<int> implausible_words(const OaRecord &rec) {
  std::vector<int> bad;
  for (int n = 1; n <= OaRecord::WORDS; ++n) {
    if (is_unread_word(n) || is_integer_word(n))
      continue;
    const float x = std::fabs(rec(n));
    if (!std::isfinite(x) || (x != 0.0f && (x < MIN_PLAUSIBLE || x > plausible_bound(n))))
      bad.push_back(n);
  }
  for (int k : BLOCKS) {
    const std::int32_t nharm = rec.integer(k + oa::NHARM);
    const std::int32_t npower = rec.integer(k + oa::NPOWER);
    if (nharm < 0 || nharm > oa::MAXHARM)
      bad.push_back(k + oa::NHARM);
    if (npower < 0 || npower > oa::MAXPOWER) {
      bad.push_back(k + oa::NPOWER);
      continue;
    }
    for (int j = 1; j <= npower; ++j) {
      const int g = k + oa::PWGROUP(j);
      for (int w : {g + oa::PWMULT, g + oa::PWPOWER}) {
        const std::int32_t v = rec.integer(w);
        if (v < -65536 || v > 65536)
          bad.push_back(w);
      }
    }
  }
  std::sort(bad.begin(), bad.end());
  return bad;
}

// True when every series count of REC is zero: such words read the same in
// either byte order and so tell nothing of it.
bool zero_counts(const OaRecord &rec) {
  for (int k : BLOCKS)
    if (rec.integer(k + oa::NHARM) != 0 || rec.integer(k + oa::NPOWER) != 0)
      return false;
  return true;
}

// Words implausible in one byte order that a record with every series
// count zero needs before the other order is taken.
constexpr std::size_t MIN_TELLING_WORDS = 4;

// A few of the words, by number and meaning, for a message.
std::string list_words(const std::vector<int> &words) {
  std::string s;
  const std::size_t shown = std::min<std::size_t>(words.size(), 4);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0)
      s += ", ";
    s += std::to_string(words[i]) + " (" + describe_word(words[i]) + ")";
  }
  if (words.size() > shown)
    s += " and " + std::to_string(words.size() - shown) + " more";
  return s;
}

} // namespace

bool is_integer_word(int n) {
  for (int k : BLOCKS)
    for (int offset : INTEGER_OFFSETS)
      if (n == k + offset)
        return true;
  return false;
}

bool is_unread_word(int n) { return (n >= 1 && n <= 4) || (n >= 12 && n <= 14); }

std::string describe_word(int n) {
  if (is_unread_word(n))
    return "not read";
  if (n >= oa::ROLL_BLOCK && n <= OaRecord::WORDS) {
    int b = (n - oa::ROLL_BLOCK) / oa::BLOCK_WORDS;
    int offset = n - BLOCKS[b];
    std::string block = std::string(BLOCK_NAMES[b]) + " series block";
    switch (offset) {
    case oa::EXPAMP:
      return "exponential amplitude of the " + block;
    case oa::EXPTAU:
      return "exponential time constant of the " + block;
    case oa::MEAN:
      return "mean of the " + block;
    case oa::NHARM:
      return "harmonic count of the " + block;
    case oa::NPOWER:
      return "power-weighted count of the " + block;
    default:
      break;
    }
    if (offset < oa::NPOWER) {
      int i = (offset - 2) / 2;
      return std::string(offset % 2 == 0 ? "amplitude" : "phase") + " of harmonic " +
             std::to_string(i) + " of the " + block;
    }
    static constexpr const char *GROUP_WORDS[5] = {"multiple", "power", "amplitude", "phase",
                                                   "origin"};
    int j = (offset - 30) / 5;
    return std::string(GROUP_WORDS[(offset - 30) % 5]) + " of power-weighted sinusoid " +
           std::to_string(j) + " of the " + block;
  }
  switch (n) {
  case oa::REFLON:
    return "reference longitude";
  case oa::REFRAD:
    return "reference distance offset";
  case oa::REFLAT:
    return "reference latitude";
  case oa::REFYAW:
    return "reference orbit yaw";
  case oa::REFROLL:
    return "reference roll";
  case oa::REFPITCH:
    return "reference pitch";
  case oa::REFYAWANG:
    return "reference yaw";
  case oa::CONROLL:
    return "constant roll";
  case oa::CONPITCH:
    return "constant pitch";
  case oa::CONYAW:
    return "constant yaw";
  case oa::ATTRATE:
    return "attitude series rate";
  case oa::EXPSTART:
    return "start of the exponential terms";
  default:
    break;
  }
  if (n >= oa::LONSER && n < oa::RADSER)
    return "longitude series";
  if (n >= oa::RADSER && n < oa::LATSER)
    return "distance offset series";
  if (n >= oa::LATSER && n < oa::YAWSER)
    return "latitude series";
  if (n >= oa::YAWSER && n < oa::ATTRATE)
    return "orbit yaw series";
  return "outside the record";
}

OaRecord parse_binary_record(std::string_view bytes, std::string_view name, ByteOrder order) {
  if (bytes.size() != BINARY_RECORD_BYTES)
    throw RecordError(std::string(name) + ": a binary record is exactly " +
                      std::to_string(BINARY_RECORD_BYTES) + " bytes (336 words of 32 bits), not " +
                      std::to_string(bytes.size()));
  OaRecord rec{};
  std::memcpy(rec.word, bytes.data(), BINARY_RECORD_BYTES);
  switch (order) {
  case ByteOrder::Native:
    break;
  case ByteOrder::Big:
    if (!NATIVE_BIG)
      rec = swapped(rec);
    break;
  case ByteOrder::Little:
    if (NATIVE_BIG)
      rec = swapped(rec);
    break;
  case ByteOrder::Auto: {
    const OaRecord other = swapped(rec);
    const std::vector<int> bad = implausible_words(rec);
    const std::vector<int> bad_swapped = implausible_words(other);
    const char *native_name = NATIVE_BIG ? "big" : "little";
    const char *other_name = NATIVE_BIG ? "little" : "big";
    if (std::memcmp(rec.word, other.word, sizeof rec.word) == 0)
      break; // the same words in either order
    if (bad.empty() && bad_swapped.empty())
      throw RecordError(
          std::string(name) + ": the record reads as plausible in both byte orders (" +
          native_name + "-endian and " + other_name +
          "-endian), so its byte order cannot be told; choose it with the byte-order option (" +
          native_name + " for a record written on this machine)");
    if (!bad.empty() && !bad_swapped.empty())
      throw RecordError(
          std::string(name) +
          ": not a plausible record in either byte order; implausible words in " + native_name +
          "-endian order: " + list_words(bad) + "; in " + other_name +
          "-endian order: " + list_words(bad_swapped) +
          "; choose the byte order with the byte-order option if the record is meant as it "
          "stands");
    if (zero_counts(rec)) {
      // Only the real words tell the orders apart. A record read in its own
      // order is plausible, and swapped turns many of its words implausible;
      // a record with a word or two out of their bounds in its own order can
      // be plausible swapped, and then only those words tell. So the order
      // is taken only when enough words are implausible in the other one.
      const std::vector<int> &against = bad.empty() ? bad_swapped : bad;
      if (against.size() < MIN_TELLING_WORDS)
        throw RecordError(
            std::string(name) + ": the record reads as plausible in " +
            (bad.empty() ? native_name : other_name) +
            "-endian order, but with every series count zero only " +
            std::to_string(against.size()) + (against.size() == 1 ? " word reads" : " words read") +
            " as implausible in " + (bad.empty() ? other_name : native_name) +
            "-endian order, too few to tell its byte order; choose it with the byte-order "
            "option (" +
            native_name + " for a record written on this machine)");
    }
    if (!bad.empty())
      rec = other;
    break;
  }
  }
  check_record(rec, name);
  return rec;
}

OaRecord parse_text_record(std::string_view text, std::string_view name) {
  OaRecord rec{};
  int word = 0;
  int line = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++line;
    std::size_t hash = raw.find('#');
    std::string_view token = trim(raw.substr(0, hash));
    if (token.empty())
      continue;
    for (char c : token)
      if (is_blank(c) || c == ',')
        fail(name, line, word + 1 <= OaRecord::WORDS ? word + 1 : 0,
             "one word per line, but " + quoted(token) + " holds more");
    if (word == OaRecord::WORDS)
      fail(name, line, 0, "more than 336 words");
    ++word;
    rec.set_bits(word, decode_word(token, word, name, line));
  }
  if (word < OaRecord::WORDS)
    fail(name, 0, 0,
         "record ends after " + std::to_string(word) + " words; word " + std::to_string(word + 1) +
             " (" + describe_word(word + 1) + ") and those after it are missing");
  check_record(rec, name);
  return rec;
}

void check_record(const OaRecord &rec, std::string_view name) {
  for (int k : BLOCKS) {
    std::int32_t nharm = rec.integer(k + oa::NHARM);
    if (nharm > oa::MAXHARM)
      fail(name, 0, k + oa::NHARM,
           std::to_string(nharm) + " harmonics exceed the block's room of " +
               std::to_string(oa::MAXHARM));
    std::int32_t npower = rec.integer(k + oa::NPOWER);
    if (npower > oa::MAXPOWER)
      fail(name, 0, k + oa::NPOWER,
           std::to_string(npower) + " power-weighted sinusoids exceed the block's room of " +
               std::to_string(oa::MAXPOWER));
  }
  for (int n = 1; n <= OaRecord::WORDS; ++n) {
    if (is_unread_word(n) || is_integer_word(n) || std::isfinite(rec(n)))
      continue;
    char bits[16];
    std::snprintf(bits, sizeof bits, "0x%08x", static_cast<unsigned>(rec.bits(n)));
    fail(name, 0, n, std::string("holds ") + bits + ", which is not a finite number");
  }
}

OaRecord read_record(const std::string &path, RecordFormat format, ByteOrder order) {
  const std::string data = read_file(path);
  switch (format) {
  case RecordFormat::Binary:
    return parse_binary_record(data, path, order);
  case RecordFormat::Text:
    return parse_text_record(data, path);
  case RecordFormat::Auto:
    break;
  }
  if (looks_binary(data))
    return parse_binary_record(data, path, order);
  if (data.size() == BINARY_RECORD_BYTES) {
    // 1344 bytes that all happen to be text characters: a text record if it
    // reads as one, otherwise the binary record of that size.
    try {
      return parse_text_record(data, path);
    } catch (const RecordError &) {
      return parse_binary_record(data, path, order);
    }
  }
  return parse_text_record(data, path);
}

std::string format_text_record(const OaRecord &rec) {
  std::string out = "# orbit-and-attitude record: one word per line, integer words marked i\n";
  for (int n = 1; n <= OaRecord::WORDS; ++n) {
    char buffer[64];
    char *end = buffer;
    const float value = rec(n);
    if (is_integer_word(n)) {
      end = std::to_chars(buffer, buffer + sizeof buffer, rec.integer(n)).ptr;
      *end++ = 'i';
    } else if (is_unread_word(n) || !std::isfinite(value)) {
      // raw bits: what the decimal form cannot carry (a NaN's payload), or
      // a word no routine reads
      std::memcpy(buffer, "0x", 2);
      end = std::to_chars(buffer + 2, buffer + sizeof buffer, rec.bits(n), 16).ptr;
    } else {
      end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    }
    out.append(buffer, end);
    out += "  # " + std::to_string(n) + " " + describe_word(n) + "\n";
  }
  return out;
}

std::string format_binary_record(const OaRecord &rec, ByteOrder order) {
  const bool swap =
      (order == ByteOrder::Big && !NATIVE_BIG) || (order == ByteOrder::Little && NATIVE_BIG);
  const OaRecord out = swap ? swapped(rec) : rec;
  return std::string(reinterpret_cast<const char *>(out.word), BINARY_RECORD_BYTES);
}

void write_record(const std::string &path, const OaRecord &rec, RecordFormat format,
                  ByteOrder order) {
  // What the readers would refuse is not written.
  check_record(rec, path);
  const std::string data =
      format == RecordFormat::Binary ? format_binary_record(rec, order) : format_text_record(rec);
  try {
    OutputFile file(path, "");
    file.write(data.data(), data.size());
    file.commit();
  } catch (const FileError &e) {
    throw RecordError(e.what());
  }
}

} // namespace geonav
