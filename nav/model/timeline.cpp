// Scan timelines: the two forms, the line -> swath lookup and the text form
// (timeline.h).
#include "timeline.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace geonav {

namespace {

// Lines spanned by a lookup table at most; a wider timeline is searched.
constexpr double MAX_LOOKUP_LINES = 1 << 22;

// A timeline file larger than this is not a timeline; reading stops there.
constexpr std::size_t MAX_TIMELINE_FILE = 64 << 20;

std::string shortest(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

// Messages count swaths from 1, so index 0 is reported as swath 1.
std::string swath_name(std::size_t k) { return "swath " + std::to_string(k + 1); }

} // namespace

// Both constant_rate and parse_timeline end here, so this is the one place that establishes what
// the lookups rely on: at least one swath, finite values, strictly increasing first lines and an
// end line beyond the last of them.
ScanTimeline ScanTimeline::table(std::int32_t instrument, std::vector<Swath> swaths,
                                 double end_line) {
  if (instrument != 1 && instrument != 2)
    throw TimelineError("the instrument of a timeline is 1 or 2, not " +
                        std::to_string(instrument));
  if (swaths.empty())
    throw TimelineError("a timeline has at least one swath");
  // The line lookup stores swath indices in 32 bits.
  if (swaths.size() > std::numeric_limits<std::uint32_t>::max())
    throw TimelineError("a timeline has at most 4294967295 swaths");
  for (std::size_t k = 0; k < swaths.size(); ++k) {
    const Swath &s = swaths[k];
    if (!std::isfinite(s.first_line))
      throw TimelineError(swath_name(k) + ": its first line is not a finite number");
    if (!std::isfinite(s.time))
      throw TimelineError(swath_name(k) + " (first line " + shortest(s.first_line) +
                          "): its time is not a finite number");
    // Equal first lines are refused too, since the earlier of the two swaths would hold no line.
    if (k > 0 && !(s.first_line > swaths[k - 1].first_line))
      throw TimelineError(swath_name(k) + ": its first line " + shortest(s.first_line) +
                          " is not after the first line " + shortest(swaths[k - 1].first_line) +
                          " of the swath before; list the swaths by increasing first line, "
                          "each once");
  }
  if (!std::isfinite(end_line) || !(end_line > swaths.back().first_line))
    throw TimelineError("the end line " + shortest(end_line) +
                        " is not a finite line after the last swath's first line " +
                        shortest(swaths.back().first_line));
  ScanTimeline t;
  t.instrument_ = instrument;
  t.swaths_ = std::move(swaths);
  t.end_line_ = end_line;
  // Must follow the assignments above: the index is built from the swaths and the end line.
  t.index_lines();
  return t;
}

ScanTimeline ScanTimeline::constant_rate(std::int32_t instrument, double start, std::int32_t lines,
                                         double period, double first, std::size_t swaths) {
  if (!std::isfinite(start))
    throw TimelineError("the start time of a constant-rate timeline is not a finite number");
  if (!std::isfinite(period))
    throw TimelineError("the swath period of a constant-rate timeline is not a finite number");
  if (!std::isfinite(first))
    throw TimelineError("the first line of a constant-rate timeline is not a finite number");
  if (lines < 1)
    throw TimelineError("a swath has at least one line, not " + std::to_string(lines));
  if (swaths < 1)
    throw TimelineError("a timeline has at least one swath");
  std::vector<Swath> table(swaths);
  for (std::size_t k = 0; k < swaths; ++k) {
    // Each swath is computed from the start rather than from its predecessor, so rounding errors
    // do not add up along the timeline.
    const double kk = static_cast<double>(k);
    table[k] = {first + kk * lines, start + kk * period};
  }
  // The local vector hides the static function of the same name, hence the qualified call. Its
  // checks also catch what the arithmetic can produce from finite parameters: overflow to
  // infinity, or first lines so large that adding a swath's lines no longer changes them.
  ScanTimeline t = ScanTimeline::table(instrument, std::move(table),
                                       first + static_cast<double>(swaths) * lines);
  // The lookups use only the expanded swaths; these fields serve the accessors and the
  // description.
  t.constant_rate_ = true;
  t.rate_lines_ = lines;
  t.rate_period_ = period;
  return t;
}

void ScanTimeline::index_lines() {
  lookup_.clear();
  line_base_ = std::floor(swaths_.front().first_line);
  const double span = std::ceil(end_line_) - line_base_ + 1.0;
  // The negated test also stops an infinite span, which two huge finite lines can give, before the
  // cast to an integer. The empty table left behind tells swath_of to search instead.
  if (!(span <= MAX_LOOKUP_LINES))
    return;
  const std::size_t n = static_cast<std::size_t>(span);
  lookup_.resize(n);
  std::size_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double line = line_base_ + static_cast<double>(i);
    // The swath index only moves forward, so the whole build is a single pass. Several swaths that
    // start between two whole lines are passed at once.
    while (s + 1 < swaths_.size() && swaths_[s + 1].first_line <= line)
      ++s;
    lookup_[i] = static_cast<std::uint32_t>(s);
  }
}

std::size_t ScanTimeline::swath_of(float LINE) const {
  const double L = LINE;
  // Written as negated comparisons so that NaN is turned away as well. Past this point the line
  // lies within the timeline, which keeps both the table index and the search result below in
  // range.
  if (!(L >= swaths_.front().first_line) || !(L < end_line_))
    return NO_SWATH;
  std::size_t s;
  if (!lookup_.empty()) {
    s = lookup_[static_cast<std::size_t>(std::floor(L) - line_base_)];
  } else {
    // Finds the first swath that starts after the line. The first swath never does, so subtracting
    // one cannot go below zero.
    auto after = std::upper_bound(swaths_.begin(), swaths_.end(), L,
                                  [](double l, const Swath &w) { return l < w.first_line; });
    s = static_cast<std::size_t>(after - swaths_.begin()) - 1;
  }
  while (s + 1 < swaths_.size() && swaths_[s + 1].first_line <= L)
    ++s;
  return s;
}

double ScanTimeline::time_of(float LINE) const {
  const std::size_t s = swath_of(LINE);
  return s == NO_SWATH ? std::nan("") : swaths_[s].time;
}

// Times may come in any order, so every swath is examined on each call. The table is never empty,
// so the iterator can be dereferenced.
double ScanTimeline::min_time() const {
  return std::min_element(swaths_.begin(), swaths_.end(),
                          [](const Swath &a, const Swath &b) { return a.time < b.time; })
      ->time;
}

double ScanTimeline::max_time() const {
  return std::max_element(swaths_.begin(), swaths_.end(),
                          [](const Swath &a, const Swath &b) { return a.time < b.time; })
      ->time;
}

// Must stay free of line breaks, because format_timeline places it inside a comment line.
std::string ScanTimeline::description() const {
  std::string s;
  if (constant_rate_)
    s = "constant rate: " + std::to_string(swaths_.size()) + " swaths of " +
        std::to_string(rate_lines_) + " lines of instrument " + std::to_string(instrument_) +
        ", lines " + shortest(first_line()) + " to " + shortest(end_line_) +
        " (end excluded), first swath at " + shortest(swaths_.front().time) + " min, one every " +
        shortest(rate_period_) + " min";
  else
    s = "swath table: " + std::to_string(swaths_.size()) + " swaths of instrument " +
        std::to_string(instrument_) + ", lines " + shortest(first_line()) + " to " +
        shortest(end_line_) + " (end excluded), times " + shortest(min_time()) + " to " +
        shortest(max_time()) + " min";
  return s;
}

// A constant-rate timeline is written as its expanded swaths; its rate survives only in the
// comment, so reading it back gives a plain swath table.
std::string format_timeline(const ScanTimeline &t) {
  std::string s = "# geonav scan timeline: " + t.description() + "\n";
  s += "# each swath: its first line and its scan time, minutes on the record's scale;\n"
       "# a swath runs up to the next swath's first line, the last up to the end line\n";
  s += "instrument " + std::to_string(t.instrument()) + "\n";
  s += "end " + shortest(t.end_line()) + "\n";
  for (const Swath &w : t.swaths())
    s += shortest(w.first_line) + " " + shortest(w.time) + "\n";
  return s;
}

namespace {

[[noreturn]] void fail(std::string_view name, std::size_t line, const std::string &what) {
  throw TimelineError(std::string(name) + ":" + std::to_string(line) + ": " + what);
}

// The whitespace-separated tokens of one line, up to a '#'.
std::vector<std::string_view> tokens(std::string_view line) {
  // The tokens are views into the caller's text and last only as long as it does. Carriage returns
  // count as blanks, so files with CRLF line ends read the same.
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos)
    line = line.substr(0, hash);
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
      ++j;
    if (j > i)
      out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

double number(std::string_view token, std::string_view what, std::string_view name,
              std::size_t line) {
  double x = 0.0;
  const char *first = token.data();
  const char *last = first + token.size();
  if (first != last && *first == '+')
    ++first;
  // from_chars takes no leading plus sign, which is why one is skipped above. The end pointer
  // check refuses trailing characters, as in 12abc.
  const auto r = std::from_chars(first, last, x);
  if (r.ec != std::errc() || r.ptr != last)
    fail(name, line, "'" + std::string(token) + "' is not a number (" + std::string(what) + ")");
  // Needed because from_chars accepts the words inf and nan.
  if (!std::isfinite(x))
    fail(name, line,
         "the " + std::string(what) + " '" + std::string(token) + "' is not a finite number");
  return x;
}

} // namespace

// The instrument, end and swath lines may come in any order, so checks that need more than one
// kind of line wait until the whole text is read.
ScanTimeline parse_timeline(std::string_view text, std::string_view name) {
  std::int32_t instrument = 0;
  double end = std::nan("");
  // Text lines count from 1, so 0 means that no end line has been read.
  std::size_t end_at = 0;
  std::vector<Swath> swaths;
  std::vector<std::size_t> at; // the text line of each swath
  std::size_t number_of_line = 0;
  while (!text.empty()) {
    ++number_of_line;
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const std::vector<std::string_view> t = tokens(line);
    if (t.empty())
      continue;
    if (t[0] == "instrument") {
      if (t.size() != 2 || (t[1] != "1" && t[1] != "2"))
        fail(name, number_of_line, "write 'instrument 1' or 'instrument 2'");
      if (instrument != 0)
        fail(name, number_of_line, "the instrument is given twice");
      instrument = t[1] == "1" ? 1 : 2;
    } else if (t[0] == "end") {
      if (t.size() != 2)
        fail(name, number_of_line, "write 'end LINE', the line after the last swath");
      if (end_at != 0)
        fail(name, number_of_line, "the end line is given twice");
      end = number(t[1], "end line", name, number_of_line);
      end_at = number_of_line;
    } else {
      if (t.size() != 2)
        fail(name, number_of_line,
             "a swath is two numbers, its first line and its time (minutes); found " +
                 std::to_string(t.size()) + " items");
      const double first = number(t[0], "first line", name, number_of_line);
      const double time = number(t[1], "time", name, number_of_line);
      // The table function checks the order again, but only here are the text lines of both swaths
      // known for the message.
      if (!swaths.empty() && !(first > swaths.back().first_line))
        fail(name, number_of_line,
             "the first line " + shortest(first) +
                 (first == swaths.back().first_line ? " repeats" : " comes before") +
                 " the first line " + shortest(swaths.back().first_line) + " of line " +
                 std::to_string(at.back()) +
                 "; list the swaths by increasing first line, each once");
      swaths.push_back({first, time});
      at.push_back(number_of_line);
    }
  }
  if (instrument == 0)
    fail(name, number_of_line, "no 'instrument' line (instrument 1 or 2)");
  if (swaths.empty())
    fail(name, number_of_line, "no swath (lines 'FIRST_LINE TIME')");
  if (end_at == 0)
    fail(name, number_of_line, "no 'end' line (the line after the last swath)");
  // Reported at the end line's own position, which may be well before the last swath.
  if (!(end > swaths.back().first_line))
    fail(name, end_at,
         "the end line " + shortest(end) + " is not after the last swath's first line " +
             shortest(swaths.back().first_line) + " (line " + std::to_string(at.back()) + ")");
  return ScanTimeline::table(instrument, std::move(swaths), end);
}

ScanTimeline read_timeline(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw TimelineError(path + ": cannot open: " + std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  // The last, partly filled read sets the fail state yet still delivers bytes, so the count is
  // tested too. A file of 70000 bytes arrives as 65536 and then 4464; the next read delivers none
  // and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each block, so the text held never exceeds the limit by more than one buffer.
    if (text.size() > MAX_TIMELINE_FILE)
      throw TimelineError(path + ": too large for a timeline (more than " +
                          std::to_string(MAX_TIMELINE_FILE) + " bytes)");
  }
  // End of file and a read error both end the loop; only the error sets the bad state.
  if (in.bad())
    throw TimelineError(path + ": cannot read");
  return parse_timeline(text, path);
}

} // namespace geonav
