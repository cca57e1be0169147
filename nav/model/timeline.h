// A scan timeline: the time at which each image line of one instrument was
// scanned. An image is scanned swath by swath; every line of a swath has the
// swath's time.
//
// Two forms:
//   swath table     the first line of each swath and its time; a swath runs
//                   from its first line up to the next swath's first line,
//                   the last one up to the table's end line
//   constant rate   a start time, the lines of one swath, the time from one
//                   swath to the next, the first line and the swath count:
//                   swath k starts at line FIRST + k * LINES and has the time
//                   START + k * PERIOD (computed in double)
// A constant-rate timeline is held as the swath table it describes.
//
// Boundaries: swath k holds the fractional lines L with
// FIRST_LINE(k) <= L < FIRST_LINE(k + 1). A line exactly on a swath's first
// line belongs to that swath; a line before the first swath, at or after the
// end line, or NaN belongs to none and is not navigated on the timeline.
//
// Times are in minutes on the record's scale (the scale of the model time T),
// as doubles. They need not increase with the line: a schedule may scan
// south to north, or in any order.
//
// Text form (format_timeline writes it, parse_timeline reads it back bit for
// bit):
//   # comment                    '#' to the end of the line; blank lines skipped
//   instrument 1                 once: 1 or 2
//   end 17601                    once: the line after the last swath
//   1 20557830                   one swath per line: its first line, its time
//   9 20557830.013
// Swaths are listed by increasing first line, each first line once; every
// number is finite. Errors are TimelineError exceptions whose message names
// the file (or the name given for the text) and its line.
#ifndef GEONAV_TIMELINE_H
#define GEONAV_TIMELINE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace geonav {

// A timeline that cannot be used; the message names the file and line, or
// the swath, at fault.
class TimelineError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The index of no swath.
constexpr std::size_t NO_SWATH = static_cast<std::size_t>(-1);

// One swath: its first line and its scan time (minutes).
struct Swath {
  double first_line;
  double time;
};

class ScanTimeline {
public:
  // A swath table of instrument INSTRUMENT (1 or 2): SWATHS by increasing
  // first line, the last running up to END_LINE. Throws TimelineError, naming
  // the swath, for an empty table, first lines that are not finite or not
  // increasing, times that are not finite, or an end line that is not after
  // the last first line.
  static ScanTimeline table(std::int32_t instrument, std::vector<Swath> swaths, double end_line);
  // The constant-rate form: SWATHS swaths of LINES lines from line FIRST,
  // the first at time START, one every PERIOD minutes (PERIOD may be 0 or
  // negative). Throws TimelineError for non-finite values, LINES < 1 or
  // SWATHS < 1.
  static ScanTimeline constant_rate(std::int32_t instrument, double start, std::int32_t lines,
                                    double period, double first, std::size_t swaths);

  std::int32_t instrument() const { return instrument_; }
  std::size_t size() const { return swaths_.size(); }
  const Swath &swath(std::size_t k) const { return swaths_[k]; }
  const std::vector<Swath> &swaths() const { return swaths_; }
  // The first line of swath k + 1 (the end line for the last swath).
  double next_first_line(std::size_t k) const {
    return k + 1 < swaths_.size() ? swaths_[k + 1].first_line : end_line_;
  }
  double first_line() const { return swaths_.front().first_line; }
  double end_line() const { return end_line_; }
  // Whether the timeline was given in the constant-rate form, and its
  // parameters then.
  bool is_constant_rate() const { return constant_rate_; }
  std::int32_t rate_lines() const { return rate_lines_; }
  double rate_period() const { return rate_period_; }

  // The swath that holds line LINE, or NO_SWATH (see the boundary rule
  // above).
  std::size_t swath_of(float LINE) const;

  // The time of line LINE, or NaN when no swath holds it.
  double time_of(float LINE) const;

  // Earliest and latest swath time.
  double min_time() const;
  double max_time() const;

  // One line that names the timeline for a reader: its form, instrument,
  // swath count, lines and times.
  std::string description() const;

private:
  ScanTimeline() = default;
  void index_lines();

  std::int32_t instrument_ = 1;
  std::vector<Swath> swaths_;
  double end_line_ = 0.0;
  bool constant_rate_ = false;
  std::int32_t rate_lines_ = 0;
  double rate_period_ = 0.0;
  // lookup_[i]: the last swath whose first line is at most line_base_ + i
  // (0 before the first); empty when the lines span too far for a table.
  std::vector<std::uint32_t> lookup_;
  double line_base_ = 0.0;
};

// The text form of a timeline; parse_timeline reads it back bit for bit.
std::string format_timeline(const ScanTimeline &timeline);
// Reads the text form; NAME names the source in messages.
ScanTimeline parse_timeline(std::string_view text, std::string_view name);
// Reads the timeline file PATH. Throws TimelineError naming the file.
ScanTimeline read_timeline(const std::string &path);

} // namespace geonav

#endif
