// Bulk navigation: rows of points handed out to worker threads, each point
// through the per-point routines.
//
// The rows are claimed one at a time from a shared counter, so a thread that
// meets cheap rows (off the earth) takes more of them. The calling thread is
// one of the workers; with one thread nothing is started and nothing is
// allocated. The other workers come from a pool of threads that lives across
// calls (HelperPool below): a call wakes them instead of starting threads,
// and starts new ones only when the pool has none idle. If the system
// refuses to start a thread, the threads already running, the calling one
// included, finish all rows.
//
// The forms with a model read only that model; the others read INSTCOMM and
// ELCOMM once, into a model, at the start of the call. None writes a block.
#include "bulk.h"

#include "fast.h"
#include "fast_internal.h"
#include "geonav.h"
#include "model.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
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
        user(options.user), row_start(options.row_start), row_done(options.row_done),
        row_user(options.row_user), cancel(options.cancel) {}
  const std::size_t rows, width, total;
  const BulkProgress progress;
  void *const user;
  const BulkRowStart row_start;
  const BulkRowDone row_done;
  void *const row_user;
  const std::atomic<bool> *const cancel;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex lock;
  std::size_t done = 0;

  // True, and the call stopped, once the cancellation flag is set or a row
  // start has refused its row.
  bool cancelled() {
    if (stopped.load(std::memory_order_relaxed))
      return true;
    if (cancel == nullptr || !cancel->load(std::memory_order_relaxed))
      return false;
    stopped.store(true, std::memory_order_relaxed);
    return true;
  }

  template <class Row> void work(const Row &row) {
    for (std::size_t r;
         !cancelled() && (r = next.fetch_add(1, std::memory_order_relaxed)) < rows;) {
      const std::size_t first = r * width, last = std::min(total, r * width + width);
      if (row_start && !row_start(first, last, row_user)) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      row(r);
      if (row_done)
        row_done(first, last, row_user);
      if (progress) {
        std::lock_guard<std::mutex> guard(lock);
        ++done;
        progress(done, rows, user);
      }
    }
  }
};

// Helper threads shared by all bulk calls of the process, started when a
// call first needs them and kept, idle, between calls: waking a thread
// costs a few microseconds, starting one some tens (hundreds for a call on
// all cores), which a call of a few milliseconds would feel.
//
// A call posts a Job asking for some helpers and works on its rows itself
// at once; each idle helper that the job wakes takes a place in it and
// works on the same rows. When the calling thread finds no row left, it
// withdraws the places no helper has taken yet and waits only for the
// helpers that are working, each on its last row. So a call never waits
// for a helper busy with another call: calls from many threads at once
// share the pool, and a call that gets no helper does all its rows alone.
// The pool grows to the most helpers that calls have asked for at one time,
// at most MAX_HELPERS.
//
// Nothing is allocated for a call once the pool has its threads. The pool
// is never destroyed (helpers may still be waiting in it while the process
// exits). A child of fork() has none of its parent's threads: the child
// leaves its copy of the pool behind and starts a new one on first use.
class HelperPool {
public:
  // One call's request for helpers: up to `wanted` of them run RUN(CTX).
  struct Job {
    void (*run)(void *ctx) = nullptr;
    void *ctx = nullptr;
    unsigned wanted = 0;  // places not yet taken
    unsigned running = 0; // helpers in RUN
    Job *next = nullptr;  // in the queue
    std::condition_variable finished;
  };

  static constexpr unsigned MAX_HELPERS = 256;

  // The pool of this process.
  static HelperPool &get() {
    HelperPool *p = current.load(std::memory_order_acquire);
    if (p != nullptr)
      return *p;
    static const bool registered = pthread_atfork(nullptr, nullptr, &HelperPool::forked) == 0;
    (void)registered;
    auto *fresh = new HelperPool;
    if (current.compare_exchange_strong(p, fresh, std::memory_order_acq_rel))
      return *fresh;
    delete fresh; // another thread's came first
    return *p;
  }

  // Queues JOB for JOB.wanted helpers: wakes that many idle ones and starts
  // threads for the rest, as far as the system lets it.
  void post(Job &job) {
    unsigned wake = 0, start = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (tail_ != nullptr)
        tail_->next = &job;
      else
        head_ = &job;
      tail_ = &job;
      wake = std::min(job.wanted, idle_);
      start = std::min(job.wanted - wake, MAX_HELPERS - threads_);
      idle_ -= wake;
      wakes_ += wake + start; // a new thread begins as one woken
      threads_ += start;
    }
    for (unsigned i = 0; i < wake; ++i)
      work_.notify_one();
    unsigned started = 0;
    try {
      for (; started < start; ++started)
        std::thread([this] { serve(); }).detach();
    } catch (const std::system_error &) {
      // Fewer helpers; the calling thread finishes the rows.
    }
    if (started < start) {
      // The threads not started leave the count of those waiting or
      // starting, idle_ + wakes_ (a waiting one may have taken a wake-up
      // meant for them).
      const unsigned failed = start - started;
      std::lock_guard<std::mutex> guard(lock_);
      threads_ -= failed;
      const unsigned woken = std::min(wakes_, failed);
      wakes_ -= woken;
      idle_ -= failed - woken;
    }
  }

  // Withdraws the places of JOB that no helper has taken and waits until the
  // helpers that took one are done.
  void finish(Job &job) {
    std::unique_lock<std::mutex> guard(lock_);
    if (job.wanted > 0) {
      unlink(job);
      // Wake-ups beyond the places still queued go back to idle: the
      // threads they were for have not left their wait yet (that takes this
      // lock), and wait on.
      unsigned places = 0;
      for (const Job *j = head_; j != nullptr; j = j->next)
        places += j->wanted;
      if (wakes_ > places) {
        idle_ += wakes_ - places;
        wakes_ = places;
      }
    }
    job.finished.wait(guard, [&job] { return job.running == 0; });
  }

private:
  HelperPool() = default;

  // A helper's life: wait to be woken, take places in the queued jobs and
  // run them while there are any, then wait again. The threads waiting (or
  // starting) number idle_ + wakes_; each wake-up taken leaves one.
  void serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      work_.wait(guard, [this] { return wakes_ > 0; });
      --wakes_;
      while (head_ != nullptr) {
        Job &job = *head_;
        if (--job.wanted == 0)
          unlink(job);
        ++job.running;
        guard.unlock();
        job.run(job.ctx);
        guard.lock();
        // under the lock: the caller cannot go on (and end JOB) before this
        if (--job.running == 0)
          job.finished.notify_all();
      }
      ++idle_;
    }
  }

  void unlink(Job &job) {
    job.wanted = 0;
    Job **p = &head_;
    Job *before = nullptr;
    while (*p != &job) {
      before = *p;
      p = &(*p)->next;
    }
    *p = job.next;
    if (tail_ == &job)
      tail_ = before;
    job.next = nullptr;
  }

  // In the child of fork(), alone there: the parent's pool has no threads
  // here and its lock may be held by a thread that is not, so it is left
  // behind, still reachable, and the next call starts another.
  static void forked() {
    HelperPool *old = current.exchange(nullptr);
    if (old != nullptr) {
      old->left_behind_ = left_behind;
      left_behind = old;
    }
  }

  static inline std::atomic<HelperPool *> current{nullptr};
  static inline HelperPool *left_behind = nullptr;

  std::mutex lock_;
  std::condition_variable work_;
  Job *head_ = nullptr, *tail_ = nullptr;
  unsigned threads_ = 0; // helpers started
  unsigned idle_ = 0;    // helpers waiting, not to be woken
  unsigned wakes_ = 0;   // wake-ups posted and not yet taken
  HelperPool *left_behind_ = nullptr;
};

// What a helper of run_rows() runs: the call's rows, from its own copy of
// the row routine (the arguments it reads at every point would otherwise
// share cache lines with the calling thread's busy stack).
template <class Row> struct RowShare {
  RowQueue *queue;
  const Row *row;
  static void run(void *ctx) {
    const auto *share = static_cast<const RowShare *>(ctx);
    const Row row = *share->row;
    share->queue->work(row);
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
  RowShare<Row> share{&queue, &row};
  HelperPool::Job job;
  job.run = &RowShare<Row>::run;
  job.ctx = &share;
  job.wanted = threads - 1;
  HelperPool &pool = HelperPool::get();
  pool.post(job);
  queue.work(row);
  pool.finish(job);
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
// BulkOptions::fallbacks at the end, with those by design
// (BulkOptions::wide_fallbacks).
struct FallbackCount {
  explicit FallbackCount(const BulkOptions &options)
      : out(options.fallbacks), wide_out(options.wide_fallbacks) {}
  ~FallbackCount() {
    if (out != nullptr)
      *out = n.load();
    if (wide_out != nullptr)
      *wide_out = wide.load();
  }
  std::size_t *const out, *const wide_out;
  std::atomic<std::size_t> n{0}, wide{0};
  void add(std::size_t k, std::size_t by_design) {
    n.fetch_add(k, std::memory_order_relaxed);
    wide.fetch_add(by_design, std::memory_order_relaxed);
  }
};

// Runs FAST(first, count, wide) on each row of a point array, by rows.
template <class Fast>
bool run_fast_points(std::size_t N, const BulkOptions &options, FallbackCount &count,
                     const Fast &fast) {
  return run_rows({point_rows(N), BULK_ROW_POINTS, N}, options, [=, &count](std::size_t r) {
    std::size_t first, last, wide = 0;
    row_range(r, N, first, last);
    const std::size_t n = fast(first, last - first, &wide);
    count.add(n, wide);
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
// nullptr), FAST(first, n, &wide) on each row, which returns its fallbacks
// (those by design in wide);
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
      [&M, INSTR, IFLIP, LINE, PIXEL, LAT, LON, ISTAT](std::size_t first, std::size_t n,
                                                       std::size_t *wide) {
        return fast::lp_to_ll(M, INSTR, IFLIP, n, LINE + first, 1, PIXEL + first, LAT + first,
                              LON + first, ISTAT + first, fast::Path::Auto, wide);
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
          std::size_t wide = 0;
          const std::size_t n =
              fast::lp_to_ll(M, INSTR, IFLIP, NPIXELS, LINE + l, 0, PIXEL, LAT + l * NPIXELS,
                             LON + l * NPIXELS, ISTAT + l * NPIXELS, fast::Path::Auto, &wide);
          count.add(n, wide);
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
      [&M, INSTR, IFLIP, LAT, LON, LINE, PIXEL, ISTAT](std::size_t first, std::size_t n,
                                                       std::size_t *wide) {
        return fast::ll_to_lp(M, INSTR, IFLIP, n, LAT + first, LON + first, LINE + first,
                              PIXEL + first, ISTAT + first, fast::Path::Auto, wide);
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
      [&M, INSTR, IFLIP, NSANG, EWANG, LAT, LON, ISTAT](std::size_t first, std::size_t n,
                                                        std::size_t *wide) {
        return fast::scan_to_ll(M, INSTR, IFLIP, n, NSANG + first, EWANG + first, LAT + first,
                                LON + first, ISTAT + first, fast::Path::Auto, wide);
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

// ---- Navigation on a scan timeline ------------------------------------------

namespace {

constexpr float TIMELINE_HIDDEN = 99999.0f;
constexpr float TIMELINE_OFF_EARTH = 999999.0f;

// Points of a row solved together from one first model.
constexpr std::size_t LOCATE_CHUNK = 32;

// The model evaluations of one call, summed over its rows.
struct EvaluationCount {
  explicit EvaluationCount(const BulkOptions &options) : out(options.evaluations) {}
  ~EvaluationCount() {
    if (out != nullptr)
      *out = n.load();
  }
  std::size_t *const out;
  std::atomic<std::size_t> n{0};
  void add(std::size_t k) { n.fetch_add(k, std::memory_order_relaxed); }
};

// N points of line/pixel -> latitude/longitude with model M, fast or exact;
// returns the fallbacks. LINE_STEP is 1 for points, 0 for a grid row.
std::size_t lp_run(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                   const float *LINE, std::size_t line_step, const float *PIXEL, float *LAT,
                   float *LON, std::int32_t *ISTAT, bool exact, std::size_t &wide) {
  if (!exact) {
    std::size_t by_design = 0;
    const std::size_t n = fast::lp_to_ll(M, INSTR, IFLIP, N, LINE, line_step, PIXEL, LAT, LON,
                                         ISTAT, fast::Path::Auto, &by_design);
    wide += by_design;
    return n;
  }
  for (std::size_t i = 0; i < N; ++i) {
    float lat, lon;
    std::int32_t istat;
    M.lp_to_ll(INSTR, IFLIP, LINE[i * line_step], PIXEL[i], lat, lon, istat);
    LAT[i] = lat;
    LON[i] = lon;
    ISTAT[i] = istat;
  }
  return 0;
}

// Latitude/longitude -> line/pixel with one model after another, fast or
// exact: the fast path as fast::ll_to_lp runs it, with the constants of the
// model kept while the model stays the same.
class LlEvaluator {
public:
  LlEvaluator(std::int32_t INSTR, std::int32_t IFLIP, bool exact)
      : INSTR_(INSTR), IFLIP_(IFLIP), exact_(exact), path_(fast::resolve(fast::Path::Auto)),
        check_(fast::checks_enabled()) {}

  // N <= fast::CHUNK points; the inputs are not outputs here. Returns the
  // fallbacks.
  std::size_t run(const Model &M, std::size_t N, const float *LAT, const float *LON, float *LINE,
                  float *PIXEL, std::int32_t *ISTAT) {
    if (exact_) {
      for (std::size_t i = 0; i < N; ++i)
        M.ll_to_lp(INSTR_, IFLIP_, LAT[i], LON[i], LINE[i], PIXEL[i], ISTAT[i]);
      return 0;
    }
    const fast::Consts &k = consts(M);
    std::size_t nf = 0;
    if (!k.usable) {
      for (std::size_t i = 0; i < N; ++i)
        FB_[nf++] = {static_cast<std::uint32_t>(i), LAT[i], LON[i], false};
    } else {
      nf = fast::ll_chunk_on(path_, k, N, LAT, LON, LINE, PIXEL, ISTAT, check_, FB_);
    }
    for (std::size_t j = 0; j < nf; ++j) {
      const std::size_t i = FB_[j].index;
      M.ll_to_lp(INSTR_, IFLIP_, FB_[j].a, FB_[j].b, LINE[i], PIXEL[i], ISTAT[i]);
      wide_ += FB_[j].wide;
    }
    return nf;
  }

private:
  // The constants of the models used last, a few of them: a row's points
  // that the first model does not settle mostly go to one or two others.
  static constexpr std::size_t KEPT = 4;
  const fast::Consts &consts(const Model &M) {
    for (std::size_t j = 0; j < KEPT; ++j)
      if (model_[j] == &M)
        return k_[j];
    const std::size_t j = next_++ % KEPT;
    k_[j] = fast::make_consts(M.inst(), M.el(), INSTR_, IFLIP_);
    model_[j] = &M;
    return k_[j];
  }

public:
  // the fallbacks so far that the fast path gave up by design
  std::size_t wide() const { return wide_; }

private:
  const std::int32_t INSTR_, IFLIP_;
  const bool exact_;
  const fast::Path path_;
  const bool check_;
  std::size_t wide_ = 0;
  const Model *model_[KEPT] = {};
  fast::Consts k_[KEPT];
  std::size_t next_ = 0;
  fast::Fallback FB_[fast::CHUNK];
};

static_assert(LOCATE_CHUNK <= fast::CHUNK);

// The points [first, first + n) of a latitude/longitude -> line/pixel call,
// all first tried with swath GUESS; returns the swath of the last point seen
// (GUESS when none is), the next chunk's first model.
std::size_t locate_chunk(const TimelineNavigator &T, LlEvaluator &ev, std::int32_t INSTR,
                         std::size_t first, std::size_t n, std::size_t guess, const float *LAT,
                         const float *LON, float *LINE, float *PIXEL, std::int32_t *ISTAT,
                         std::int64_t *SWATH, std::size_t &fallbacks, std::size_t &evaluations) {
  // the chunk's inputs, kept: an output array may be an input array
  float lat[LOCATE_CHUNK], lon[LOCATE_CHUNK];
  for (std::size_t i = 0; i < n; ++i) {
    lat[i] = LAT[first + i];
    lon[i] = LON[first + i];
  }
  float *const line_out = LINE + first;
  float *const pixel_out = PIXEL + first;
  std::int32_t *const istat_out = ISTAT + first;
  fallbacks += ev.run(T.swath_model(guess), n, lat, lon, line_out, pixel_out, istat_out);
  evaluations += n;
  // The points the first model settles keep its result; the others (near a
  // boundary, in another swath, hidden) go on from it.
  const TimelineNavigator::Settles settles = T.settles(INSTR, guess);
  std::uint32_t open[LOCATE_CHUNK];
  // storage for the open points only: most chunks have none
  alignas(TimelineNavigator::LocateState) unsigned char
      state_storage[sizeof(TimelineNavigator::LocateState) * LOCATE_CHUNK];
  alignas(TimelinePoint) unsigned char result_storage[sizeof(TimelinePoint) * LOCATE_CHUNK];
  auto *state = reinterpret_cast<TimelineNavigator::LocateState *>(state_storage);
  auto *result = reinterpret_cast<TimelinePoint *>(result_storage);
  std::size_t next[LOCATE_CHUNK];
  std::size_t opened = 0, last = NO_SWATH, last_swath = guess;
  for (std::size_t i = 0; i < n; ++i) {
    if (istat_out[i] == 0 && settles(line_out[i])) {
      if (SWATH != nullptr)
        SWATH[first + i] = static_cast<std::int64_t>(guess);
      last = i;
      continue;
    }
    const std::size_t o = opened++;
    open[o] = static_cast<std::uint32_t>(i);
    new (&state[o]) TimelineNavigator::LocateState{};
    new (&result[o]) TimelinePoint{};
    state[o].current = guess;
    next[o] = T.locate_step(INSTR, state[o], line_out[i], pixel_out[i], istat_out[i], result[o]);
  }
  // the open points, a swath at a time
  std::size_t pending = 0;
  for (std::size_t o = 0; o < opened; ++o)
    pending += next[o] != NO_SWATH;
  std::uint32_t group[LOCATE_CHUNK];
  float glat[LOCATE_CHUNK], glon[LOCATE_CHUNK], line[LOCATE_CHUNK], pixel[LOCATE_CHUNK];
  std::int32_t istat[LOCATE_CHUNK];
  while (pending > 0) {
    std::size_t swath = NO_SWATH, m = 0;
    for (std::size_t o = 0; o < opened; ++o) {
      if (next[o] == NO_SWATH)
        continue;
      if (swath == NO_SWATH)
        swath = next[o];
      if (next[o] == swath) {
        group[m] = static_cast<std::uint32_t>(o);
        glat[m] = lat[open[o]];
        glon[m] = lon[open[o]];
        ++m;
      }
    }
    fallbacks += ev.run(T.swath_model(swath), m, glat, glon, line, pixel, istat);
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t o = group[j];
      next[o] = T.locate_step(INSTR, state[o], line[j], pixel[j], istat[j], result[o]);
      pending -= next[o] == NO_SWATH;
    }
  }
  for (std::size_t o = 0; o < opened; ++o) {
    const std::size_t i = open[o];
    const TimelinePoint &p = result[o];
    line_out[i] = p.LINE;
    pixel_out[i] = p.PIXEL;
    istat_out[i] = p.ISTAT;
    if (SWATH != nullptr)
      SWATH[first + i] = timeline_seen(p.ISTAT) ? static_cast<std::int64_t>(p.swath) : -1;
    evaluations += p.evaluations - 1;
    if (timeline_seen(p.ISTAT) && (last == NO_SWATH || i > last)) {
      last = i;
      last_swath = p.swath;
    }
  }
  // the swath of the chunk's last point seen
  return last == NO_SWATH ? guess : last_swath;
}

} // namespace

BulkResult bulk_lp_to_ll(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                         std::size_t N, const float *LINE, const float *PIXEL, float *LAT,
                         float *LON, std::int32_t *ISTAT, const BulkOptions &options) {
  const BulkResult check = check_points(INSTR, N, sizeof(float), LINE, PIXEL, LAT, LON, ISTAT);
  if (check != BulkResult::OK)
    return check;
  if (INSTR != T.instrument())
    return BulkResult::BAD_INSTRUMENT;
  FallbackCount count(options);
  const bool exact = options.exact;
  const bool complete =
      run_rows({point_rows(N), BULK_ROW_POINTS, N}, options,
               [&T, &count, exact, INSTR, IFLIP, N, LINE, PIXEL, LAT, LON, ISTAT](std::size_t r) {
                 std::size_t first, last;
                 row_range(r, N, first, last);
                 std::size_t fallbacks = 0, wide = 0;
                 // runs of consecutive points in one swath, each with its swath's model
                 for (std::size_t i = first; i < last;) {
                   const std::size_t s = T.swath_of(LINE[i]);
                   std::size_t j = i + 1;
                   while (j < last && T.swath_of(LINE[j]) == s)
                     ++j;
                   if (s == NO_SWATH) {
                     for (std::size_t k = i; k < j; ++k) {
                       LAT[k] = LON[k] = TIMELINE_OFF_EARTH;
                       ISTAT[k] = 1;
                     }
                   } else {
                     fallbacks += lp_run(T.swath_model(s), INSTR, IFLIP, j - i, LINE + i, 1,
                                         PIXEL + i, LAT + i, LON + i, ISTAT + i, exact, wide);
                   }
                   i = j;
                 }
                 count.add(fallbacks, wide);
               });
  return outcome(complete);
}

BulkResult bulk_grid_lp_to_ll(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                              std::size_t NLINES, const float *LINE, std::size_t NPIXELS,
                              const float *PIXEL, float *LAT, float *LON, std::int32_t *ISTAT,
                              const BulkOptions &options) {
  if (!valid_instrument(INSTR) || INSTR != T.instrument())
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
  const bool exact = options.exact;
  // one line per row, with the model of the line's swath
  const bool complete = run_rows(
      {NLINES, NPIXELS, NLINES * NPIXELS}, options,
      [&T, &count, exact, INSTR, IFLIP, LINE, NPIXELS, PIXEL, LAT, LON, ISTAT](std::size_t l) {
        const std::size_t s = T.swath_of(LINE[l]);
        float *lat = LAT + l * NPIXELS;
        float *lon = LON + l * NPIXELS;
        std::int32_t *istat = ISTAT + l * NPIXELS;
        if (s == NO_SWATH) {
          std::fill(lat, lat + NPIXELS, TIMELINE_OFF_EARTH);
          std::fill(lon, lon + NPIXELS, TIMELINE_OFF_EARTH);
          std::fill(istat, istat + NPIXELS, 1);
          return;
        }
        std::size_t wide = 0;
        const std::size_t fallbacks = lp_run(T.swath_model(s), INSTR, IFLIP, NPIXELS, LINE + l, 0,
                                             PIXEL, lat, lon, istat, exact, wide);
        count.add(fallbacks, wide);
      });
  return outcome(complete);
}

BulkResult bulk_ll_to_lp(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                         std::size_t N, const float *LAT, const float *LON, float *LINE,
                         float *PIXEL, std::int32_t *ISTAT, std::int64_t *SWATH,
                         const BulkOptions &options) {
  const BulkResult check = check_points(INSTR, N, sizeof(float), LAT, LON, LINE, PIXEL, ISTAT);
  if (check != BulkResult::OK)
    return check;
  if (INSTR != T.instrument())
    return BulkResult::BAD_INSTRUMENT;
  FallbackCount count(options);
  EvaluationCount evaluated(options);
  const bool exact = options.exact;
  const bool complete =
      run_rows({point_rows(N), BULK_ROW_POINTS, N}, options,
               [&T, &count, &evaluated, exact, INSTR, IFLIP, N, LAT, LON, LINE, PIXEL, ISTAT,
                SWATH](std::size_t r) {
                 std::size_t first, last;
                 row_range(r, N, first, last);
                 std::size_t fallbacks = 0, evaluations = 0;
                 LlEvaluator ev(INSTR, IFLIP, exact);
                 // the row's first point alone from the middle swath, then chunks
                 // from the swath of the point before
                 std::size_t guess = T.reference_swath();
                 for (std::size_t i = first; i < last;) {
                   const std::size_t n = i == first ? 1 : std::min(LOCATE_CHUNK, last - i);
                   guess = locate_chunk(T, ev, INSTR, i, n, guess, LAT, LON, LINE, PIXEL, ISTAT,
                                        SWATH, fallbacks, evaluations);
                   i += n;
                 }
                 count.add(fallbacks, ev.wide());
                 evaluated.add(evaluations);
               });
  return outcome(complete);
}

BulkResult bulk_ll_to_lp(const TimelineNavigator &T, std::int32_t INSTR, std::int32_t IFLIP,
                         std::size_t N, const float *LAT, const float *LON, float *LINE,
                         float *PIXEL, std::int32_t *ISTAT, const BulkOptions &options) {
  return bulk_ll_to_lp(T, INSTR, IFLIP, N, LAT, LON, LINE, PIXEL, ISTAT, nullptr, options);
}

BulkResult bulk_scan_to_ll(const TimelineNavigator &T, std::size_t K, std::int32_t INSTR,
                           std::int32_t IFLIP, std::size_t N, const float *NSANG,
                           const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                           const BulkOptions &options) {
  if (K >= T.swaths())
    return BulkResult::BAD_SWATH;
  return bulk_scan_to_ll(T.swath_model(K), INSTR, IFLIP, N, NSANG, EWANG, LAT, LON, ISTAT, options);
}

BulkResult bulk_ll_to_scan(const TimelineNavigator &T, std::size_t K, std::int32_t INSTR,
                           std::int32_t IFLIP, std::size_t N, const float *LAT, const float *LON,
                           float *NSANG, float *EWANG, std::int32_t *ISTAT,
                           const BulkOptions &options) {
  if (K >= T.swaths())
    return BulkResult::BAD_SWATH;
  return bulk_ll_to_scan(T.swath_model(K), INSTR, IFLIP, N, LAT, LON, NSANG, EWANG, ISTAT, options);
}

BulkResult bulk_detectors(const TimelineNavigator &T, std::size_t K, std::int32_t IFLIP,
                          std::size_t N, const std::int32_t *ICX, const std::int32_t *INCX,
                          const std::int32_t *ICY, const std::int32_t *INCY, const float *SVX,
                          const float *SVY, const float *DOFF, float *DETLL,
                          const BulkOptions &options) {
  if (K >= T.swaths())
    return BulkResult::BAD_SWATH;
  return bulk_detectors(T.swath_model(K), IFLIP, N, ICX, INCX, ICY, INCY, SVX, SVY, DOFF, DETLL,
                        options);
}

} // namespace geonav
