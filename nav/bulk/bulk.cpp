// Bulk navigation: rows of points handed out to worker threads, each point
// through the per-point routines.
//
// The rows are claimed one at a time from a shared counter, so a thread that
// meets cheap rows (off the earth) takes more of them. The calling thread is
// one of the workers; with one thread nothing is started and nothing is
// allocated. If the system refuses to start a thread, the threads already
// running, the calling one included, finish all rows.
//
// The forms with a model read only that model; the others read INSTCOMM and
// ELCOMM once, into a model, at the start of the call. None writes a block.
#include "bulk.h"

#include "fast.h"
#include "geonav.h"
#include "model.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace geonav {

namespace {

// The rows of a call: ROWS rows, row r writing the output indices
// [r * WIDTH, min((r + 1) * WIDTH, TOTAL)).
struct RowShape {
  std::size_t rows, width, total;
};

// Rows are claimed from `next`; completions are counted under `lock` so that
// the progress report sees them one at a time and in order.
struct RowQueue {
  RowQueue(const RowShape &shape, const BulkOptions &options)
      : rows(shape.rows), width(shape.width), total(shape.total), progress(options.progress),
        user(options.user), row_done(options.row_done), row_user(options.row_user),
        cancel(options.cancel) {}
  const std::size_t rows, width, total;
  const BulkProgress progress;
  void *const user;
  const BulkRowDone row_done;
  void *const row_user;
  const std::atomic<bool> *const cancel;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex lock;
  std::size_t done = 0;

  // True, and the call stopped, once the cancellation flag is set.
  bool cancelled() {
    if (cancel == nullptr || !cancel->load(std::memory_order_relaxed))
      return false;
    stopped.store(true, std::memory_order_relaxed);
    return true;
  }

  template <class Row> void work(const Row &row) {
    for (std::size_t r;
         !cancelled() && (r = next.fetch_add(1, std::memory_order_relaxed)) < rows;) {
      row(r);
      if (row_done)
        row_done(r * width, std::min(total, r * width + width), row_user);
      if (progress) {
        std::lock_guard<std::mutex> guard(lock);
        ++done;
        progress(done, rows, user);
      }
    }
  }
};

// Runs ROW(r) for every row; false when the call was cancelled before all
// rows were done.
template <class Row>
bool run_rows(const RowShape &shape, const BulkOptions &options, const Row &row) {
  RowQueue queue(shape, options);
  const unsigned threads = bulk_thread_count(options.threads, shape.rows);
  if (threads == 1) {
    queue.work(row);
    return !queue.stopped.load();
  }
  // Start-up: the helpers beyond the calling thread. Each helper works from
  // its own copy of the row routine: the arguments it reads at every point
  // would otherwise share cache lines with the calling thread's busy stack.
  std::unique_ptr<std::thread[]> helpers(new std::thread[threads - 1]);
  unsigned started = 0;
  try {
    for (; started < threads - 1; ++started)
      helpers[started] = std::thread([&queue, row] { queue.work(row); });
  } catch (const std::system_error &) {
    // Fewer helpers; the rows still all get done.
  }
  queue.work(row);
  for (unsigned i = 0; i < started; ++i)
    helpers[i].join();
  return !queue.stopped.load();
}

BulkResult outcome(bool complete) { return complete ? BulkResult::OK : BulkResult::CANCELLED; }

bool valid_instrument(std::int32_t INSTR) { return INSTR == 1 || INSTR == 2; }

// The largest count of ELEMENT-byte elements of one array: an array of more
// could not be indexed by ptrdiff_t, so it cannot exist.
constexpr std::size_t max_elements(std::size_t element) { return PTRDIFF_MAX / element; }

// Rows of BULK_ROW_POINTS points over an array of N points, the last one
// shorter.
std::size_t point_rows(std::size_t N) {
  return N / BULK_ROW_POINTS + (N % BULK_ROW_POINTS != 0 ? 1 : 0);
}

// The point range [first, last) of row r.
void row_range(std::size_t r, std::size_t N, std::size_t &first, std::size_t &last) {
  first = r * BULK_ROW_POINTS;
  last = std::min(N, first + BULK_ROW_POINTS);
}

// The fallback count of one call, summed over its rows and handed to
// BulkOptions::fallbacks at the end.
struct FallbackCount {
  explicit FallbackCount(const BulkOptions &options) : out(options.fallbacks) {}
  ~FallbackCount() {
    if (out != nullptr)
      *out = n.load();
  }
  std::size_t *const out;
  std::atomic<std::size_t> n{0};
  void add(std::size_t k) { n.fetch_add(k, std::memory_order_relaxed); }
};

// Runs FAST(first, count) on each row of a point array, by rows.
template <class Fast>
bool run_fast_points(std::size_t N, const BulkOptions &options, FallbackCount &count,
                     const Fast &fast) {
  return run_rows({point_rows(N), BULK_ROW_POINTS, N}, options, [=, &count](std::size_t r) {
    std::size_t first, last;
    row_range(r, N, first, last);
    count.add(fast(first, last - first));
  });
}

// Checks of a point-array call: its instrument, its size and its arrays.
template <class... Arrays>
BulkResult check_points(std::int32_t INSTR, std::size_t N, std::size_t element,
                        const Arrays *...arrays) {
  if (!valid_instrument(INSTR))
    return BulkResult::BAD_INSTRUMENT;
  if (N > max_elements(element))
    return BulkResult::TOO_LARGE;
  if (N != 0 && ((arrays == nullptr) || ...))
    return BulkResult::NULL_ARRAY;
  return BulkResult::OK;
}

// Runs POINT(i) for each of the N points, by rows.
template <class Point>
bool run_points(std::size_t N, const BulkOptions &options, const Point &point) {
  return run_rows({point_rows(N), BULK_ROW_POINTS, N}, options, [=](std::size_t r) {
    std::size_t first, last;
    row_range(r, N, first, last);
    for (std::size_t i = first; i < last; ++i)
      point(i);
  });
}

// A point-array call with two inputs and two outputs and a status per point:
// its checks, then, unless options.exact or there is no fast form (FAST is
// nullptr), FAST(first, n) on each row, which returns its fallbacks;
// otherwise EXACT(a, b, x, y, status) point by point. Each point's inputs
// are read before its outputs are written, so an output may be an input.
template <class Fast, class Exact>
BulkResult point_call(std::int32_t INSTR, std::size_t N, const float *A, const float *B, float *X,
                      float *Y, std::int32_t *S, const BulkOptions &options, const Fast &fast,
                      const Exact &exact) {
  const BulkResult check = check_points(INSTR, N, sizeof(float), A, B, X, Y, S);
  if (check != BulkResult::OK)
    return check;
  FallbackCount count(options);
  if constexpr (!std::is_same_v<Fast, std::nullptr_t>) {
    if (!options.exact)
      return outcome(run_fast_points(N, options, count, fast));
  }
  return outcome(run_points(N, options, [=](std::size_t i) {
    float x, y;
    std::int32_t status;
    exact(A[i], B[i], x, y, status);
    X[i] = x;
    Y[i] = y;
    S[i] = status;
  }));
}

} // namespace

unsigned bulk_thread_count(unsigned threads, std::size_t rows) {
  unsigned n = threads;
  if (n == 0)
    n = std::thread::hardware_concurrency();
  if (n == 0)
    n = 1;
  if (rows < n)
    n = rows == 0 ? 1u : static_cast<unsigned>(rows);
  return n;
}

BulkResult bulk_lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                         const float *LINE, const float *PIXEL, float *LAT, float *LON,
                         std::int32_t *ISTAT, const BulkOptions &options) {
  return point_call(
      INSTR, N, LINE, PIXEL, LAT, LON, ISTAT, options,
      [&M, INSTR, IFLIP, LINE, PIXEL, LAT, LON, ISTAT](std::size_t first, std::size_t n) {
        return fast::lp_to_ll(M, INSTR, IFLIP, n, LINE + first, 1, PIXEL + first, LAT + first,
                              LON + first, ISTAT + first);
      },
      [M, INSTR, IFLIP](float line, float pixel, float &lat, float &lon, std::int32_t &istat) {
        M.lp_to_ll(INSTR, IFLIP, line, pixel, lat, lon, istat);
      });
}

BulkResult bulk_grid_lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP,
                              std::size_t NLINES, const float *LINE, std::size_t NPIXELS,
                              const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options) {
  if (!valid_instrument(INSTR))
    return BulkResult::BAD_INSTRUMENT;
  if (NLINES > max_elements(sizeof(float)) || NPIXELS > max_elements(sizeof(float)) ||
      (NPIXELS != 0 && NLINES > max_elements(sizeof(float)) / NPIXELS))
    return BulkResult::TOO_LARGE;
  if ((NLINES != 0 && !LINE) || (NPIXELS != 0 && !PIXEL) ||
      (NLINES != 0 && NPIXELS != 0 && (!LAT || !LON || !ISTAT)))
    return BulkResult::NULL_ARRAY;
  if (NPIXELS == 0)
    NLINES = 0;
  FallbackCount count(options);
  if (!options.exact) {
    // One line per row: the fast path takes the line's N-S angle once.
    return outcome(run_rows(
        {NLINES, NPIXELS, NLINES * NPIXELS}, options,
        [&M, &count, INSTR, IFLIP, LINE, NPIXELS, PIXEL, LAT, LON, ISTAT](std::size_t l) {
          count.add(fast::lp_to_ll(M, INSTR, IFLIP, NPIXELS, LINE + l, 0, PIXEL, LAT + l * NPIXELS,
                                   LON + l * NPIXELS, ISTAT + l * NPIXELS));
        }));
  }
  // Each helper thread works from its own copy of the row routine, and so of
  // the model.
  return outcome(run_rows({NLINES, NPIXELS, NLINES * NPIXELS}, options, [=](std::size_t l) {
    const InstComm &C = M.inst();
    const ElComm &E = M.el();
    // N-S scan angle of the line, the same for every pixel of it.
    const float NSANG = EVLN(C, INSTR, LINE[l]);
    float *lat_row = LAT + l * NPIXELS;
    float *lon_row = LON + l * NPIXELS;
    std::int32_t *istat_row = ISTAT + l * NPIXELS;
    for (std::size_t p = 0; p < NPIXELS; ++p) {
      // E-W scan angle of the pixel.
      const float EWANG = SCPX(C, INSTR, PIXEL[p]);
      // Earth location of the line of sight.
      float lat, lon;
      std::int32_t istat;
      LPOINT(C, E, INSTR, IFLIP, NSANG, EWANG, lat, lon, istat);
      lat_row[p] = lat;
      lon_row[p] = lon;
      istat_row[p] = istat;
    }
  }));
}

BulkResult bulk_ll_to_lp(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                         const float *LAT, const float *LON, float *LINE, float *PIXEL,
                         std::int32_t *ISTAT, const BulkOptions &options) {
  return point_call(
      INSTR, N, LAT, LON, LINE, PIXEL, ISTAT, options,
      [&M, INSTR, IFLIP, LAT, LON, LINE, PIXEL, ISTAT](std::size_t first, std::size_t n) {
        return fast::ll_to_lp(M, INSTR, IFLIP, n, LAT + first, LON + first, LINE + first,
                              PIXEL + first, ISTAT + first);
      },
      [M, INSTR, IFLIP](float lat, float lon, float &line, float &pixel, std::int32_t &istat) {
        M.ll_to_lp(INSTR, IFLIP, lat, lon, line, pixel, istat);
      });
}

BulkResult bulk_scan_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                           const float *NSANG, const float *EWANG, float *LAT, float *LON,
                           std::int32_t *ISTAT, const BulkOptions &options) {
  return point_call(
      INSTR, N, NSANG, EWANG, LAT, LON, ISTAT, options,
      [&M, INSTR, IFLIP, NSANG, EWANG, LAT, LON, ISTAT](std::size_t first, std::size_t n) {
        return fast::scan_to_ll(M, INSTR, IFLIP, n, NSANG + first, EWANG + first, LAT + first,
                                LON + first, ISTAT + first);
      },
      [M, INSTR, IFLIP](float nsang, float ewang, float &lat, float &lon, std::int32_t &istat) {
        M.lpoint(INSTR, IFLIP, nsang, ewang, lat, lon, istat);
      });
}

BulkResult bulk_ll_to_scan(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                           const float *LAT, const float *LON, float *NSANG, float *EWANG,
                           std::int32_t *ISTAT, const BulkOptions &options) {
  return point_call(
      INSTR, N, LAT, LON, NSANG, EWANG, ISTAT, options, nullptr,
      [M, INSTR, IFLIP](float lat, float lon, float &nsang, float &ewang, std::int32_t &istat) {
        float g;
        M.gpoint(INSTR, IFLIP, lat, lon, nsang, ewang, istat, g);
      });
}

BulkResult bulk_detectors(const Model &M, std::int32_t IFLIP, std::size_t N,
                          const std::int32_t *ICX, const std::int32_t *INCX,
                          const std::int32_t *ICY, const std::int32_t *INCY, const float *SVX,
                          const float *SVY, const float *DOFF, float *DETLL,
                          const BulkOptions &options) {
  const BulkResult check =
      check_points(2, N, 8 * sizeof(float), ICX, INCX, ICY, INCY, SVX, SVY, DETLL);
  if (check != BulkResult::OK)
    return check;
  return outcome(run_points(N, options, [=](std::size_t i) {
    Mat42 doff{}, detll;
    if (DOFF != nullptr)
      std::copy(DOFF + 8 * i, DOFF + 8 * i + 8, doff.v);
    M.sndeloc(IFLIP, ICX[i], INCX[i], ICY[i], INCY[i], SVX[i], SVY[i], doff, detll);
    std::copy(detll.v, detll.v + 8, DETLL + 8 * i);
  }));
}

// The forms on the process-wide blocks: a copy of them at the start.

BulkResult bulk_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LINE,
                         const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                         const BulkOptions &options) {
  return bulk_lp_to_ll(Model::capture(), INSTR, IFLIP, N, LINE, PIXEL, LAT, LON, ISTAT, options);
}

BulkResult bulk_grid_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t NLINES,
                              const float *LINE, std::size_t NPIXELS, const float *PIXEL,
                              float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options) {
  return bulk_grid_lp_to_ll(Model::capture(), INSTR, IFLIP, NLINES, LINE, NPIXELS, PIXEL, LAT, LON,
                            ISTAT, options);
}

BulkResult bulk_ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LAT,
                         const float *LON, float *LINE, float *PIXEL, std::int32_t *ISTAT,
                         const BulkOptions &options) {
  return bulk_ll_to_lp(Model::capture(), INSTR, IFLIP, N, LAT, LON, LINE, PIXEL, ISTAT, options);
}

} // namespace geonav
