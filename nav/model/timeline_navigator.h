// Navigation on a scan timeline: every line with the model of the time its
// swath was scanned.
//
//   geonav::ScanTimeline t = geonav::ScanTimeline::constant_rate(1, T0, 8, 0.013, 1.0, 2000);
//   geonav::TimelineNavigator nav = geonav::TimelineNavigator::build(rec, t, EPOCH, 1, REF);
//   nav.lp_to_ll(1, 1, 3617.5f, 10267.0f, LAT, LON, ISTAT);   // the model of line 3617.5's swath
//
// The navigator holds the models of the timeline's distinct times, each
// Model::build(record, time, EPOCH, IMC, scan_reference), built once (over
// several threads for a long timeline). Like a Model it never changes once
// built, and any number of threads may use it at once; copies share the
// models.
//
// Line/pixel -> latitude/longitude: the point takes the model of the swath
// that holds its line (timeline.h has the boundary rule), and its result is
// bit for bit that model's Model::lp_to_ll. A line that no swath holds is not
// navigated: LAT = LON = 999999.0, status 1.
//
// Latitude/longitude -> line/pixel: the line depends on the time and the time
// on the line. locate() starts from one swath's model, takes the line that
// model gives, moves to the model of that line's swath and repeats until the
// swath no longer changes, at most TIMELINE_MAX_EVALUATIONS models. A result
// with status TIMELINE_SEEN or TIMELINE_SEEN_TWICE is bit for bit that swath's
// Model::ll_to_lp, and its line lies in that swath. The statuses:
//   TIMELINE_SEEN        0  one swath sees the point: its model puts the point
//                           in its own lines
//   TIMELINE_NOT_SEEN    1  hidden (the far side of the earth in the model
//                           tried), or its line lies outside the timeline;
//                           LINE = PIXEL = 99999.0
//   TIMELINE_SEEN_TWICE  2  two line-adjacent swaths each see the point in
//                           their own lines (the ground moved with the scan
//                           across their boundary, so the image holds it
//                           twice); the result is the swath scanned first,
//                           the earlier time, and `other` names the second.
//                           The line and pixel are valid.
//   TIMELINE_NO_SWATH    3  no swath sees the point consistently: each model
//                           puts it in another swath's lines (the ground moved
//                           against the scan across a boundary, so the image
//                           misses it), or the iteration did not settle;
//                           LINE = PIXEL = 99999.0
// A point hidden from the first model tried is tried once more with the
// middle swath's model (reference_swath()) when that was not the first; a
// line beyond either end of the timeline moves the iteration to the swath at
// that end, and is not seen when that swath's own model puts it there.
// The second swath of TIMELINE_SEEN_TWICE is looked for only across a
// boundary of the swath found (the upper one first), and only when the
// result lies within boundary_margin() of it: twice the largest rate at
// which the timeline's models move a ground point's N-S scan angle (sampled
// over the disk when the navigator is built) times the time between the two
// swaths, plus a thousandth of a line.
//
// Scan angles and the detectors of instrument 2 have no line of their own:
// the calls take the swath whose time applies.
#ifndef GEONAV_TIMELINE_NAVIGATOR_H
#define GEONAV_TIMELINE_NAVIGATOR_H

#include "model.h"
#include "timeline.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace geonav {

constexpr std::int32_t TIMELINE_SEEN = 0;
constexpr std::int32_t TIMELINE_NOT_SEEN = 1;
constexpr std::int32_t TIMELINE_SEEN_TWICE = 2;
constexpr std::int32_t TIMELINE_NO_SWATH = 3;

// Models tried per point at most, the check for a second swath included.
constexpr unsigned TIMELINE_MAX_EVALUATIONS = 8;

// Whether a timeline status carries a valid line and pixel.
constexpr bool timeline_seen(std::int32_t ISTAT) {
  return ISTAT == TIMELINE_SEEN || ISTAT == TIMELINE_SEEN_TWICE;
}

// One latitude/longitude -> line/pixel result on a timeline.
struct TimelinePoint {
  float LINE = 99999.0f, PIXEL = 99999.0f;
  std::int32_t ISTAT = TIMELINE_NOT_SEEN;
  std::size_t swath = NO_SWATH; // the swath whose model gave the result
  std::size_t other = NO_SWATH; // TIMELINE_SEEN_TWICE: the second swath
  unsigned evaluations = 0;     // models evaluated
};

class TimelineNavigator {
public:
  // The models of TIMELINE's swaths for RECORD. THREADS as in BulkOptions
  // (0: one per core); a short timeline is built in the calling thread.
  // Throws ModelError naming the swath, its first line and its time when a
  // model cannot be built.
  static TimelineNavigator build(const OaRecord &record, const ScanTimeline &timeline, double EPOCH,
                                 std::int32_t IMC, const ScanReference &scan_reference,
                                 unsigned threads = 0);

  const ScanTimeline &timeline() const { return data_->timeline; }
  std::int32_t instrument() const { return data_->timeline.instrument(); }
  std::size_t swaths() const { return data_->timeline.size(); }
  double epoch() const { return data_->epoch; }
  std::int32_t imc() const { return data_->imc; }
  const OaRecord &record() const { return data_->models.front().parameters()->record; }
  const ScanReference &scan_reference() const {
    return data_->models.front().parameters()->scan_reference;
  }
  // The distinct times' models, and the one of swath k.
  std::size_t model_count() const { return data_->models.size(); }
  const Model &model(std::size_t i) const { return data_->models[i]; }
  const Model &swath_model(std::size_t k) const { return data_->models[data_->model_of[k]]; }
  std::size_t swath_of(float LINE) const { return data_->timeline.swath_of(LINE); }
  // The swath the iteration starts from when given no other: the middle one.
  std::size_t reference_swath() const { return data_->timeline.size() / 2; }
  // The sampled rate of the N-S scan angle, rad per minute (see above).
  double angle_rate() const { return data_->angle_rate; }
  // Lines from the boundary between swath K and swath K + 1 within which a
  // point found in one is also tried in the other, for INSTR; -infinity
  // when the two swaths share a model (or K is the last swath).
  double boundary_margin(std::int32_t INSTR, std::size_t K) const {
    return data_->margin_next[INSTR == 2][K];
  }
  // Whether a point that swath K's model, the first one tried, sees at line
  // LINE is settled there without trying another model: LINE lies in swath
  // K and farther from its boundaries than their margins. The same decision
  // as locate_step's.
  struct Settles {
    double first, next, above, below; // the swath's lines and margins
    bool operator()(float LINE) const {
      const double L = LINE;
      return L >= first && L < next && !(next - L <= above) && !(L - first <= below);
    }
  };
  Settles settles(std::int32_t INSTR, std::size_t K) const {
    const ScanTimeline &t = data_->timeline;
    const std::vector<double> &m = data_->margin_next[INSTR == 2];
    return {t.swath(K).first_line, t.next_first_line(K), m[K],
            K > 0 ? m[K - 1] : -std::numeric_limits<double>::infinity()};
  }
  // Seconds of wall-clock time that building the models took.
  double build_seconds() const { return data_->build_seconds; }

  // Line/pixel -> latitude/longitude with the model of LINE's swath.
  void lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, float LINE, float PIXEL, float &LAT,
                float &LON, std::int32_t &ISTAT) const;
  // Latitude/longitude -> line/pixel, starting from swath START
  // (reference_swath() when NO_SWATH).
  TimelinePoint locate(std::int32_t INSTR, std::int32_t IFLIP, float LAT, float LON,
                       std::size_t start = NO_SWATH) const;
  void ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, float LAT, float LON, float &LINE,
                float &PIXEL, std::int32_t &ISTAT) const {
    const TimelinePoint p = locate(INSTR, IFLIP, LAT, LON);
    LINE = p.LINE;
    PIXEL = p.PIXEL;
    ISTAT = p.ISTAT;
  }

  // The conversions without a line, with the model of swath k.
  void lpoint(std::size_t k, std::int32_t INSTR, std::int32_t IFLIP, float NSANG, float EWANG,
              float &LAT, float &LON, std::int32_t &ISTAT) const {
    swath_model(k).lpoint(INSTR, IFLIP, NSANG, EWANG, LAT, LON, ISTAT);
  }
  void gpoint(std::size_t k, std::int32_t INSTR, std::int32_t IFLIP, float LAT, float LON,
              float &NSANG, float &EWANG, std::int32_t &ISTAT, float &G) const {
    swath_model(k).gpoint(INSTR, IFLIP, LAT, LON, NSANG, EWANG, ISTAT, G);
  }
  void sndeloc(std::size_t k, std::int32_t IFLIP, std::int32_t ICX, std::int32_t INCX,
               std::int32_t ICY, std::int32_t INCY, float SVX, float SVY, const Mat42 &DOFF,
               Mat42 &DETLL) const {
    swath_model(k).sndeloc(IFLIP, ICX, INCX, ICY, INCY, SVX, SVY, DOFF, DETLL);
  }

  // One step of locate(), shared with the bulk calls: the result of swath
  // S's model for the point (LINE, PIXEL, ISTAT as Model::ll_to_lp gives
  // them) decides whether the point is settled. STATE carries the swaths
  // tried. Returns the next swath to evaluate, or NO_SWATH when OUT holds
  // the final result.
  struct LocateState {
    std::size_t current = NO_SWATH, previous = NO_SWATH;
    bool checking = false;        // evaluating the second swath of a boundary
    std::size_t found = NO_SWATH; // the swath that saw the point, while checking
    float line = 0.0f, pixel = 0.0f;
    unsigned evaluations = 0;
  };
  std::size_t locate_step(std::int32_t INSTR, LocateState &state, float LINE, float PIXEL,
                          std::int32_t ISTAT, TimelinePoint &out) const;

private:
  struct Data {
    Data(const ScanTimeline &t) : timeline(t) {}
    ScanTimeline timeline;
    double epoch = 0.0;
    std::int32_t imc = 0;
    std::vector<Model> models;           // one per distinct time
    std::vector<std::uint32_t> model_of; // swath -> model
    double angle_rate = 0.0;
    std::vector<double> margin_next[2]; // per instrument, boundary_margin()
    double build_seconds = 0.0;
  };
  explicit TimelineNavigator(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
  std::shared_ptr<const Data> data_;
};

} // namespace geonav

#endif
