// Bulk navigation: whole arrays and grids of points through the per-point
// routines, split over worker threads.
//
//   line/pixel -> latitude/longitude   EVLN and SCPX, then LPOINT
//   latitude/longitude -> line/pixel   GPOINT_SILENT, then EVSC2LPF
//
// Every point goes through exactly the calls of the per-point chain, so its
// results are bit for bit those of the chain, whatever the thread count.
// Failure values are the routines' own: a line of sight that misses the earth
// gives LAT = LON = 999999.0 with status 1; a point on the far side of the
// earth gives LINE = PIXEL = 99999.0 (the scan-angle failure value of
// GPOINT_SILENT; EVSC2LPF is not applied to it) with status 1.
//
// The calls use the scan constants and the model that INSTCOMM and ELCOMM hold
// when the call starts. The blocks must not change while a bulk call runs: no
// SETCONS and no LMODEL in any thread until it has returned. The workers read
// the blocks without locking.
//
// Work is handed out by rows: a grid row is one image line (or one latitude);
// the point arrays are cut into rows of BULK_ROW_POINTS consecutive points,
// the last one shorter. Nothing is allocated per point; the only allocations
// are those of starting the worker threads (none with one thread, which runs
// in the calling thread). Output arrays belong to the caller and are written
// in place. In the point-array calls an output array may be the very input
// array of the same points (each point reads its inputs before writing); no
// other overlap of inputs and outputs is allowed.
#ifndef GEONAV_BULK_H
#define GEONAV_BULK_H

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

struct BulkOptions {
  unsigned threads = 0;            // worker threads; 0: one per core
  BulkProgress progress = nullptr; // optional progress report
  void *user = nullptr;            // passed to progress unchanged
};

// Outcome of a bulk call. Nothing is written unless the call returns OK.
enum class BulkResult : int {
  OK = 0,
  BAD_INSTRUMENT = 1, // INSTR is neither 1 nor 2
  NULL_ARRAY = 2,     // an array pointer is null while its count is not 0
};

// N points of instrument INSTR from line/pixel to latitude/longitude
// (radians). For point i: NSANG = EVLN(INSTR, LINE[i]),
// EWANG = SCPX(INSTR, PIXEL[i]), then LPOINT(INSTR, IFLIP, NSANG, EWANG,
// LAT[i], LON[i], ISTAT[i]).
BulkResult bulk_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LINE,
                         const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                         const BulkOptions &options = {});

// The grid of NLINES lines by NPIXELS pixels: point (l, p) has line LINE[l]
// and pixel PIXEL[p] and is stored at index l * NPIXELS + p of LAT, LON and
// ISTAT (line by line). The N-S angle of a line is computed once per row, as
// EVLN does not depend on the pixel.
BulkResult bulk_grid_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t NLINES,
                              const float *LINE, std::size_t NPIXELS, const float *PIXEL,
                              float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options = {});

// N points from latitude/longitude (radians) to line/pixel of instrument
// INSTR. For point i: GPOINT_SILENT(INSTR, IFLIP, LAT[i], LON[i], NSANG,
// EWANG, ISTAT[i], G), then, when ISTAT[i] is 0, EVSC2LPF(INSTR, NSANG,
// EWANG, LINE[i], PIXEL[i]); otherwise LINE[i] = PIXEL[i] = 99999.0.
BulkResult bulk_ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LAT,
                         const float *LON, float *LINE, float *PIXEL, std::int32_t *ISTAT,
                         const BulkOptions &options = {});

// The threads a call with this option value starts, counting the calling
// thread, for ROWS rows of work: at least 1 and at most ROWS.
unsigned bulk_thread_count(unsigned threads, std::size_t rows);

} // namespace geonav

#endif
