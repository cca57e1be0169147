// The point streams of the command-line tool: input lines split into
// numeric columns, numbers written with a fixed count of decimals, and a
// line reader with bounded memory.
#ifndef GEONAV_CLI_COLUMNS_H
#define GEONAV_CLI_COLUMNS_H

#include "blanks.h"
#include "edge.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace geonav::cli {

// Blanks (space, tab, the CR of a CR LF line end) and trimming, as in record
// files.
using geonav::is_blank;
using geonav::trim;

// A line that passes through unchanged: empty, only blanks, or a comment
// whose first non-blank character is '#'.
bool is_pass_through(std::string_view line);

// Splits a data line into its columns. Columns are separated by runs of
// blanks or tabs, or by one comma with optional blanks around it. Returns
// false with a reason when a comma leaves an empty column.
bool split_columns(std::string_view line, std::vector<std::string_view> &columns,
                   std::string &reason);

// Reads the first columns of a data line, at most `count` of them, separated
// as split_columns separates them; fewer when the line has fewer. The text
// after them is left alone. Returns false with a reason when a comma leaves
// an empty column among them.
bool leading_columns(std::string_view line, std::size_t count,
                     std::vector<std::string_view> &columns, std::string &reason);
// The text of `line` after its column `last` (one of the views that
// leading_columns gave), with the separator before it: the extra columns that
// pass through to the output. Empty when only blanks follow. Returns false
// with a reason when a comma after `last` is followed by no column.
bool text_after(std::string_view line, std::string_view last, std::string_view &rest,
                std::string &reason);

// A column read as a finite real (an optional sign, decimal digits,
// fraction and exponent). nullopt when it is not one.
std::optional<double> parse_double(std::string_view column);
// The same, rounded once from the decimal text to single.
std::optional<float> parse_float(std::string_view column);
// True for a column that stands for a value the tool does not have: "nan",
// in any case and with an optional sign, as the tool writes such a value.
bool is_nan(std::string_view column);
// A column read as a 32-bit integer.
std::optional<std::int32_t> parse_int(std::string_view column);

// The longitude rules of the library's edge (edge.h).
using geonav::MAX_LONGITUDE;
using geonav::reduce_longitude;

// Appends value in fixed notation with `decimals` digits after the point;
// "nan" for a NaN.
void append_fixed(std::string &out, double value, int decimals);
// Appends the shortest decimal text that reads back as the same value.
void append_shortest(std::string &out, double value);
void append_shortest(std::string &out, float value);

// Reads lines from a file descriptor through a fixed buffer. A line ends at
// LF, CR LF or a lone CR (files from old systems); the LF and a lone CR are
// not part of the line, the CR of a CR LF is (a blank to the columns, and
// kept in a line that passes through). A line longer than MAX_LINE bytes is
// cut there and flagged, and the rest of it is skipped, so that no input can
// make the reader hold more than that.
class LineReader {
public:
  static constexpr std::size_t MAX_LINE = 64 * 1024;

  explicit LineReader(int fd, std::string name = "standard input")
      : fd_(fd), name_(std::move(name)) {}
  // Reads the next line without its line end into `line`. Returns false at the
  // end of the input; throws std::system_error when reading fails.
  bool next(std::string &line, bool &too_long);
  // The same, appending the line to `text` instead; returns false, with
  // `text` unchanged, at the end of the input.
  bool append_next(std::string &text, bool &too_long);
  // True when next() would return without waiting for input: a whole line
  // or the end of the input is at hand, or more input is waiting to be read.
  bool waiting();

private:
  bool fill();

  int fd_;
  std::string name_;
  char buffer_[64 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

} // namespace geonav::cli

#endif
