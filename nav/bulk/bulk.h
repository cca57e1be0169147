// Bulk navigation: whole arrays and grids of points through the per-point
// routines, split over worker threads.
//
//   line/pixel -> latitude/longitude   EVLN and SCPX, then LPOINT
//   latitude/longitude -> line/pixel   GPOINT_SILENT, then EVSC2LPF
//
// Every point gets bit for bit the results of the per-point chain, whatever
// the thread count. The conversions between line/pixel (or scan angles) and
// latitude/longitude use the certified fast path of fast.h by default: double
// evaluation, eight points at a time with AVX-512 or four with AVX2 where
// the processor has them, each point checked and recomputed by the routines
// where the check fails.
// BulkOptions::exact sends every point through the routines instead.
// Failure values are the routines' own: a line of sight that misses the earth
// gives LAT = LON = 999999.0 with status 1; a point on the far side of the
// earth gives LINE = PIXEL = 99999.0 (the scan-angle failure value of
// GPOINT_SILENT; EVSC2LPF is not applied to it) with status 1.
//
// Each call has two forms. The form with a Model first (model.h) navigates
// with that model and touches no process-wide state; any number of such calls
// may run at once, on one model or on several. The form without one takes a
// copy of INSTCOMM and ELCOMM when the call starts (Model::capture) and
// navigates with the copy; SETCONS and LMODEL must not run in another thread
// while that copy is taken.
//
// Work is handed out by rows: a grid row is one image line (or one latitude);
// the point arrays are cut into rows of BULK_ROW_POINTS consecutive points,
// the last one shorter. Nothing is allocated per point; the only allocations
// are those of starting worker threads (none with one thread, which runs in
// the calling thread). The worker threads beyond the calling one are kept
// between calls, idle, and shared by the calls of the process, so that a
// call wakes them rather than starting them; they are started when calls
// first need them. Output arrays belong to the caller and are written
// in place. In the point-array calls an output array may be the very input
// array of the same points (each point reads its inputs before writing); no
// other overlap of inputs and outputs is allowed.
#ifndef GEONAV_BULK_H
#define GEONAV_BULK_H

#include "model.h"
#include "timeline_navigator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace geonav {

// Points per row of the point-array calls.
constexpr std::size_t BULK_ROW_POINTS = 1024;

// Called after each completed row with the number of rows completed so far
// and the total. Calls come from the worker threads but never at the same
// time, and rows_done rises by one from call to call, ending at rows_total.
// It must not throw and must not call back into a bulk routine.
using BulkProgress = void (*)(std::size_t rows_done, std::size_t rows_total, void *user);

// Called by the worker thread that has just completed a row, with the range
// [first, last) of the output indices the row wrote (points, grid points
// line by line, or detector positions), so that a caller can post-process
// the results while they are still in the cache. Calls for different rows
// may come at the same time from different threads; each comes before that
// row's progress report. It must not throw and must not call back into a
// bulk routine.
using BulkRowDone = void (*)(std::size_t first, std::size_t last, void *user);

// Called by the worker thread that is about to compute a row, with the same
// range [first, last) that row_done receives for it, so that a caller can
// make the row's inputs ready there (convert them into the arrays the call
// reads, for instance) while the row's work follows in the same thread.
// Rows start in increasing order: when row_start runs for a row, it has run
// (or is running) for every row before it. Returning false refuses the row:
// it is not computed, no worker takes another row, and the call returns
// CANCELLED once the rows already taken are done. Calls for different rows
// may come at the same time from different threads. It must not throw and
// must not call back into a bulk routine.
using BulkRowStart = bool (*)(std::size_t first, std::size_t last, void *user);

struct BulkOptions {
  unsigned threads = 0;            // worker threads; 0: one per core
  BulkProgress progress = nullptr; // optional progress report
  void *user = nullptr;            // passed to progress unchanged
  bool exact = false;              // every point through the exact routines only
  // Optional: receives the number of points that the fast path (fast.h)
  // could not certify and recomputed with the routines; 0 with exact.
  std::size_t *fallbacks = nullptr;
  BulkRowDone row_done = nullptr; // optional, after each row
  void *row_user = nullptr;       // passed to row_done and row_start unchanged
  // Optional: receives how many of those fallbacks the fast path gave up by
  // design rather than by chance: points whose misalignment or origin-offset
  // correction exceeds the 2^-7 rad its turned sines and cosines admit
  // (models whose misalignment reaches 0.05 rad; fast_kernel.h). 0 with
  // exact.
  std::size_t *wide_fallbacks = nullptr;
  // Optional: receives the number of models evaluated, over all points, by a
  // latitude/longitude -> line/pixel call on a scan timeline (at least one
  // per point; more for points whose first model was not their swath's).
  std::size_t *evaluations = nullptr;
  // Optional: a flag that another thread (a signal's watcher) may set to
  // stop the call. The worker threads look at it before each row and take
  // no further row once it is set; the call then returns CANCELLED.
  const std::atomic<bool> *cancel = nullptr;
  BulkRowStart row_start = nullptr; // optional, before each row
};

// Outcome of a bulk call. Nothing is written unless the call returns OK or
// CANCELLED.
enum class BulkResult : int {
  OK = 0,
  BAD_INSTRUMENT = 1, // INSTR is neither 1 nor 2
  NULL_ARRAY = 2,     // an array pointer is null while its count is not 0
  TOO_LARGE = 3,      // the counts describe arrays larger than memory can hold
  CANCELLED = 4,      // stopped by BulkOptions::cancel or refused by
                      // BulkOptions::row_start: some rows were not computed,
                      // and the outputs hold only part of the results
  BAD_SWATH = 5,      // a swath index that the timeline does not have
};

// N points of instrument INSTR from line/pixel to latitude/longitude
// (radians). For point i: NSANG = EVLN(INSTR, LINE[i]),
// EWANG = SCPX(INSTR, PIXEL[i]), then LPOINT(INSTR, IFLIP, NSANG, EWANG,
// LAT[i], LON[i], ISTAT[i]).
BulkResult bulk_lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                         const float *LINE, const float *PIXEL, float *LAT, float *LON,
                         std::int32_t *ISTAT, const BulkOptions &options = {});
BulkResult bulk_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LINE,
                         const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                         const BulkOptions &options = {});

// The grid of NLINES lines by NPIXELS pixels: point (l, p) has line LINE[l]
// and pixel PIXEL[p] and is stored at index l * NPIXELS + p of LAT, LON and
// ISTAT (line by line). The N-S angle of a line is computed once per row, as
// EVLN does not depend on the pixel.
BulkResult bulk_grid_lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP,
                              std::size_t NLINES, const float *LINE, std::size_t NPIXELS,
                              const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options = {});
BulkResult bulk_grid_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t NLINES,
                              const float *LINE, std::size_t NPIXELS, const float *PIXEL,
                              float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options = {});

// N points from latitude/longitude (radians) to line/pixel of instrument
// INSTR. For point i: GPOINT_SILENT(INSTR, IFLIP, LAT[i], LON[i], NSANG,
// EWANG, ISTAT[i], G), then, when ISTAT[i] is 0, EVSC2LPF(INSTR, NSANG,
// EWANG, LINE[i], PIXEL[i]); otherwise LINE[i] = PIXEL[i] = 99999.0. A line
// or pixel that comes out non-finite (scan constants that are not) is
// reported as not seen, with 99999.0 and status 1 (Model::ll_to_lp).
BulkResult bulk_ll_to_lp(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                         const float *LAT, const float *LON, float *LINE, float *PIXEL,
                         std::int32_t *ISTAT, const BulkOptions &options = {});
BulkResult bulk_ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LAT,
                         const float *LON, float *LINE, float *PIXEL, std::int32_t *ISTAT,
                         const BulkOptions &options = {});

// N points from scan angles (radians) to latitude/longitude: LPOINT(INSTR,
// IFLIP, NSANG[i], EWANG[i], LAT[i], LON[i], ISTAT[i]).
BulkResult bulk_scan_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                           const float *NSANG, const float *EWANG, float *LAT, float *LON,
                           std::int32_t *ISTAT, const BulkOptions &options = {});

// N points from latitude/longitude to scan angles (radians):
// GPOINT_SILENT(INSTR, IFLIP, LAT[i], LON[i], NSANG[i], EWANG[i], ISTAT[i],
// G), the visibility product G not kept.
BulkResult bulk_ll_to_scan(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                           const float *LAT, const float *LON, float *NSANG, float *EWANG,
                           std::int32_t *ISTAT, const BulkOptions &options = {});

// N positions of instrument 2's detector array: for position i,
// SNDELOC(IFLIP, ICX[i], INCX[i], ICY[i], INCY[i], SVX[i], SVY[i], DOFF_i,
// DETLL_i), where DOFF_i and DETLL_i are the 8 singles at DOFF + 8 i and
// DETLL + 8 i, column by column (detector I: E-W offset at [I-1], N-S offset
// at [I+3]; latitude at [I-1], longitude at [I+3]). DOFF may be null: every
// offset is then 0. Instrument 2 only, so there is no INSTR.
BulkResult bulk_detectors(const Model &M, std::int32_t IFLIP, std::size_t N,
                          const std::int32_t *ICX, const std::int32_t *INCX,
                          const std::int32_t *ICY, const std::int32_t *INCY, const float *SVX,
                          const float *SVY, const float *DOFF, float *DETLL,
                          const BulkOptions &options = {});

// ---- Navigation on a scan timeline (timeline_navigator.h) ----------------
//
// The calls above with a TimelineNavigator in place of the Model: every
// point with the model of its swath. INSTR must be the timeline's
// instrument (BAD_INSTRUMENT otherwise). The fast path applies per swath as
// it does per model; fallbacks counts its recomputed points over all the
// models evaluated.

// Each point with the model of the swath that holds LINE[i]; a line that no
// swath holds gets LAT = LON = 999999.0 and status 1. Bit for bit
// TimelineNavigator::lp_to_ll.
BulkResult bulk_lp_to_ll(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                         std::size_t N, const float *LINE, const float *PIXEL, float *LAT,
                         float *LON, std::int32_t *ISTAT, const BulkOptions &options = {});
BulkResult bulk_grid_lp_to_ll(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                              std::size_t NLINES, const float *LINE, std::size_t NPIXELS,
                              const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options = {});

// Each point solved for its swath as TimelineNavigator::locate does, with
// the statuses TIMELINE_SEEN (0), TIMELINE_NOT_SEEN (1), TIMELINE_SEEN_TWICE
// (2, line and pixel valid) and TIMELINE_NO_SWATH (3). The first model tried
// for a point is the swath found for the points before it in its row (the
// middle swath for a row's first point), so that points in image order
// mostly need one model each; options.evaluations receives the models
// evaluated. SWATH, when not null, receives the swath of each point whose
// line and pixel are valid, and -1 for the others.
BulkResult bulk_ll_to_lp(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                         std::size_t N, const float *LAT, const float *LON, float *LINE,
                         float *PIXEL, std::int32_t *ISTAT, const BulkOptions &options = {});
BulkResult bulk_ll_to_lp(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                         std::size_t N, const float *LAT, const float *LON, float *LINE,
                         float *PIXEL, std::int32_t *ISTAT, std::int64_t *SWATH,
                         const BulkOptions &options = {});

// Scan angles and the detectors of instrument 2 with the model of swath K
// (BAD_SWATH when the timeline has no swath K).
BulkResult bulk_scan_to_ll(const TimelineNavigator &T, std::size_t K, std::int32_t INSTR,
                           std::int32_t IFLIP, std::size_t N, const float *NSANG,
                           const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                           const BulkOptions &options = {});
BulkResult bulk_ll_to_scan(const TimelineNavigator &T, std::size_t K, std::int32_t INSTR,
                           std::int32_t IFLIP, std::size_t N, const float *LAT, const float *LON,
                           float *NSANG, float *EWANG, std::int32_t *ISTAT,
                           const BulkOptions &options = {});
BulkResult bulk_detectors(const TimelineNavigator &T, std::size_t K, std::int32_t IFLIP,
                          std::size_t N, const std::int32_t *ICX, const std::int32_t *INCX,
                          const std::int32_t *ICY, const std::int32_t *INCY, const float *SVX,
                          const float *SVY, const float *DOFF, float *DETLL,
                          const BulkOptions &options = {});

// The threads a call with this option value starts, counting the calling
// thread, for ROWS rows of work: at least 1 and at most ROWS.
unsigned bulk_thread_count(unsigned threads, std::size_t rows);

} // namespace geonav

#endif
