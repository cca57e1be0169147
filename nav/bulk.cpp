// Bulk navigation: rows of points handed out to worker threads, each point
// through the per-point routines.
//
// The rows are claimed one at a time from a shared counter, so a thread that
// meets cheap rows (off the earth) takes more of them. The calling thread is
// one of the workers; with one thread nothing is started and nothing is
// allocated. If the system refuses to start a thread, the threads already
// running, the calling one included, finish all rows.
//
// Reads INSTCOMM and ELCOMM through the routines; writes neither.
#include "bulk.h"

#include "geonav.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace geonav {

namespace {

// Rows are claimed from `next`; completions are counted under `lock` so that
// the progress report sees them one at a time and in order.
struct RowQueue {
  RowQueue(std::size_t rows, BulkProgress progress, void *user)
      : rows(rows), progress(progress), user(user) {}
  const std::size_t rows;
  const BulkProgress progress;
  void *const user;
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::size_t done = 0;

  template <class Row> void work(const Row &row) {
    for (std::size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < rows;) {
      row(r);
      if (progress) {
        std::lock_guard<std::mutex> guard(lock);
        ++done;
        progress(done, rows, user);
      }
    }
  }
};

template <class Row> void run_rows(std::size_t rows, const BulkOptions &options, const Row &row) {
  RowQueue queue(rows, options.progress, options.user);
  const unsigned threads = bulk_thread_count(options.threads, rows);
  if (threads == 1) {
    queue.work(row);
    return;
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
}

bool valid_instrument(std::int32_t INSTR) { return INSTR == 1 || INSTR == 2; }

// Rows of BULK_ROW_POINTS points over an array of N points.
std::size_t point_rows(std::size_t N) { return (N + BULK_ROW_POINTS - 1) / BULK_ROW_POINTS; }

// The point range [first, last) of row r.
void row_range(std::size_t r, std::size_t N, std::size_t &first, std::size_t &last) {
  first = r * BULK_ROW_POINTS;
  last = std::min(N, first + BULK_ROW_POINTS);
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

BulkResult bulk_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LINE,
                         const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                         const BulkOptions &options) {
  if (!valid_instrument(INSTR))
    return BulkResult::BAD_INSTRUMENT;
  if (N != 0 && (!LINE || !PIXEL || !LAT || !LON || !ISTAT))
    return BulkResult::NULL_ARRAY;
  run_rows(point_rows(N), options, [=](std::size_t r) {
    std::size_t first, last;
    row_range(r, N, first, last);
    for (std::size_t i = first; i < last; ++i) {
      // Scan angles of the line and pixel.
      const float NSANG = EVLN(INSTR, LINE[i]);
      const float EWANG = SCPX(INSTR, PIXEL[i]);
      // Earth location of the line of sight.
      float lat, lon;
      std::int32_t istat;
      LPOINT(INSTR, IFLIP, NSANG, EWANG, lat, lon, istat);
      LAT[i] = lat;
      LON[i] = lon;
      ISTAT[i] = istat;
    }
  });
  return BulkResult::OK;
}

BulkResult bulk_grid_lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, std::size_t NLINES,
                              const float *LINE, std::size_t NPIXELS, const float *PIXEL,
                              float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options) {
  if (!valid_instrument(INSTR))
    return BulkResult::BAD_INSTRUMENT;
  if ((NLINES != 0 && !LINE) || (NPIXELS != 0 && !PIXEL) ||
      (NLINES != 0 && NPIXELS != 0 && (!LAT || !LON || !ISTAT)))
    return BulkResult::NULL_ARRAY;
  if (NPIXELS == 0)
    NLINES = 0;
  run_rows(NLINES, options, [=](std::size_t l) {
    // N-S scan angle of the line, the same for every pixel of it.
    const float NSANG = EVLN(INSTR, LINE[l]);
    float *lat_row = LAT + l * NPIXELS;
    float *lon_row = LON + l * NPIXELS;
    std::int32_t *istat_row = ISTAT + l * NPIXELS;
    for (std::size_t p = 0; p < NPIXELS; ++p) {
      // E-W scan angle of the pixel.
      const float EWANG = SCPX(INSTR, PIXEL[p]);
      // Earth location of the line of sight.
      float lat, lon;
      std::int32_t istat;
      LPOINT(INSTR, IFLIP, NSANG, EWANG, lat, lon, istat);
      lat_row[p] = lat;
      lon_row[p] = lon;
      istat_row[p] = istat;
    }
  });
  return BulkResult::OK;
}

BulkResult bulk_ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, std::size_t N, const float *LAT,
                         const float *LON, float *LINE, float *PIXEL, std::int32_t *ISTAT,
                         const BulkOptions &options) {
  if (!valid_instrument(INSTR))
    return BulkResult::BAD_INSTRUMENT;
  if (N != 0 && (!LAT || !LON || !LINE || !PIXEL || !ISTAT))
    return BulkResult::NULL_ARRAY;
  run_rows(point_rows(N), options, [=](std::size_t r) {
    std::size_t first, last;
    row_range(r, N, first, last);
    for (std::size_t i = first; i < last; ++i) {
      // Scan angles of the earth point, or the far-side failure values.
      const float lat = LAT[i];
      const float lon = LON[i];
      float NSANG, EWANG, G;
      std::int32_t istat;
      GPOINT_SILENT(INSTR, IFLIP, lat, lon, NSANG, EWANG, istat, G);
      // Line and pixel of the scan angles; a hidden point keeps the failure value.
      float line = NSANG;
      float pixel = EWANG;
      if (istat == 0)
        EVSC2LPF(INSTR, NSANG, EWANG, line, pixel);
      LINE[i] = line;
      PIXEL[i] = pixel;
      ISTAT[i] = istat;
    }
  });
  return BulkResult::OK;
}

} // namespace geonav
