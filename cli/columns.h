// The point streams of the command-line tool: input lines split into
// numeric columns, numbers written with a fixed count of decimals, and a
// line reader with bounded memory.
#ifndef GEONAV_CLI_COLUMNS_H
#define GEONAV_CLI_COLUMNS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace geonav::cli {

// Blanks of the point streams and record files: space, tab, and the carriage
// return of a CR LF line end.
bool is_blank(char c);
// The text without its leading and trailing blanks.
std::string_view trim(std::string_view s);

// A line that passes through unchanged: empty, only blanks, or a comment
// whose first non-blank character is '#'.
bool is_pass_through(std::string_view line);

// Splits a data line into its columns. Columns are separated by runs of
// blanks or tabs, or by one comma with optional blanks around it. Returns
// false with a reason when a comma leaves an empty column.
bool split_columns(std::string_view line, std::vector<std::string_view> &columns,
                   std::string &reason);

// A column read as a finite real (an optional sign, decimal digits,
// fraction and exponent). nullopt when it is not one.
std::optional<double> parse_double(std::string_view column);
// The same, rounded once from the decimal text to single.
std::optional<float> parse_float(std::string_view column);
// A column read as a 32-bit integer.
std::optional<std::int32_t> parse_int(std::string_view column);

// Appends value in fixed notation with `decimals` digits after the point;
// "nan" for a NaN.
void append_fixed(std::string &out, double value, int decimals);
// Appends the shortest decimal text that reads back as the same value.
void append_shortest(std::string &out, double value);
void append_shortest(std::string &out, float value);

// Reads lines from a file descriptor through a fixed buffer. A line longer
// than MAX_LINE bytes is cut there and flagged, and the rest of it is
// skipped, so that no input can make the reader hold more than that.
class LineReader {
public:
  static constexpr std::size_t MAX_LINE = 64 * 1024;

  explicit LineReader(int fd) : fd_(fd) {}
  // Reads the next line without its '\n' into `line`. Returns false at the
  // end of the input; throws std::system_error when reading fails.
  bool next(std::string &line, bool &too_long);
  // The same, appending the line to `text` instead; returns false, with
  // `text` unchanged, at the end of the input.
  bool append_next(std::string &text, bool &too_long);

private:
  bool fill();

  int fd_;
  char buffer_[64 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

} // namespace geonav::cli

#endif
