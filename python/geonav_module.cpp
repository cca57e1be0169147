// geonav._geonav: the compiled part of the Python package. Navigation models,
// their bulk conversions on numpy arrays, and the record functions.
//
// The Python modules around it check the options, broadcast the shapes and
// choose the dtypes; the functions here take C-contiguous arrays of the final
// shape and dtype, inputs and outputs alike, and fill the outputs in place.
// Every conversion runs the library's bulk call on the model, with the GIL
// released for the whole of the work; a long one stops at Ctrl-C (Call::run).
//
// Two kinds of output:
//   float32  the library's own values: radians, line and pixel numbers, and
//            the failure values 999999.0 / 99999.0, untouched;
//   float64  degrees (or widened line and pixel numbers), NaN where the
//            status is 1.
#include "bulk.h"
#include "edge.h"
#include "model.h"
#include "numerics.h"
#include "record_io.h"
#include "remap.h"
#include "time_offsets.h"
#include "timeline.h"
#include "timeline_navigator.h"
#include "units.h"
#ifdef GEONAV_HAVE_PROJ
#include "proj_grid.h"
#endif

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace py = pybind11;
using namespace geonav;

namespace {

// ---- Units at the boundary --------------------------------------------

// Degrees, the longitude reduction and the latitude range as the tool
// applies them (edge.h).
using geonav::degrees;
using geonav::radians;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string shortest(double x) { return shortest_text(x); }

// ---- Splitting element-wise work over threads -----------------------------

// Points per thread below which a unit conversion is not worth a thread.
constexpr std::size_t SPLIT_POINTS = 1 << 16;

// Runs work(begin, end) over [0, n) in as many pieces as the bulk call with
// the same thread option would use threads, at least SPLIT_POINTS each. A
// piece whose thread cannot be started runs in the calling thread.
template <class Work> void split(std::size_t n, unsigned threads, const Work &work) {
  const std::size_t pieces = bulk_thread_count(threads, (n + SPLIT_POINTS - 1) / SPLIT_POINTS);
  if (pieces <= 1) {
    work(std::size_t{0}, n);
    return;
  }
  auto bounds = [&](std::size_t k) { return n / pieces * k + std::min(k, n % pieces); };
  std::vector<std::thread> helpers;
  std::vector<std::size_t> left; // pieces without a thread
  helpers.reserve(pieces - 1);
  for (std::size_t k = 1; k < pieces; ++k) {
    try {
      helpers.emplace_back([&, k] { work(bounds(k), bounds(k + 1)); });
    } catch (const std::system_error &) {
      left.push_back(k);
    }
  }
  work(bounds(0), bounds(1));
  for (std::size_t k : left)
    work(bounds(k), bounds(k + 1));
  for (auto &t : helpers)
    t.join();
}

// ---- Arrays ------------------------------------------------------------

// An argument that the Python layer should have made right; reaching one is
// a fault of the package, not of the user.
[[noreturn]] void internal(const std::string &what) {
  throw std::logic_error("geonav internal error: " + what);
}

// An array of T, C-contiguous and aligned for T (an array unpickled from a
// buffer, for instance, need not be).
template <class T> bool holds(const py::array &a) {
  constexpr int ALIGNED = 0x0100; // NPY_ARRAY_ALIGNED
  return py::isinstance<py::array_t<T, py::array::c_style>>(a) && (a.flags() & ALIGNED);
}

// "(3,)" or "(1, 2)": the position of flat element i in a C-ordered array.
std::string position(const py::array &a, std::size_t i) {
  const auto nd = static_cast<std::size_t>(a.ndim());
  std::vector<std::size_t> index(nd);
  for (std::size_t d = nd; d-- > 0;) {
    const auto extent = static_cast<std::size_t>(a.shape(static_cast<py::ssize_t>(d)));
    index[d] = extent ? i % extent : 0;
    i = extent ? i / extent : 0;
  }
  std::string s = "(";
  for (std::size_t d = 0; d < nd; ++d)
    s += (d ? ", " : "") + std::to_string(index[d]);
  return s + (nd == 1 ? ",)" : ")");
}

// What an input value must be.
enum class Range {
  Finite,    // finite as a single, or NaN (NaN: no point)
  Latitude,  // -90 to 90 degrees, -POLE to POLE rad, or NaN
  Longitude, // in degrees within MAX_LONGITUDE, reduced before the conversion;
             // in radians finite as a single; or NaN
};

// Scratch arrays of the float64 inputs and outputs and of the statuses, kept
// between calls: new memory costs a page fault and the kernel's zeroing of
// each page on every call, reused memory does not. The pool keeps at most
// four arrays of at most 16 M elements of each type (512 MB in all).
template <class T> class BasicScratch {
public:
  BasicScratch() = default;
  explicit BasicScratch(std::size_t n) : n_(n) {
    std::lock_guard<std::mutex> guard(lock());
    auto &free = pool();
    for (auto it = free.begin(); it != free.end(); ++it)
      if (it->first >= n) {
        n_ = it->first;
        data_ = std::move(it->second);
        free.erase(it);
        return;
      }
    data_.reset(new T[n]);
  }
  BasicScratch(BasicScratch &&) = default;
  BasicScratch &operator=(BasicScratch &&) = default;
  ~BasicScratch() {
    if (!data_ || n_ > KEPT_SIZE)
      return;
    std::lock_guard<std::mutex> guard(lock());
    auto &free = pool();
    if (free.size() < KEPT)
      free.emplace_back(n_, std::move(data_));
  }
  T *data() { return data_.get(); }

private:
  static constexpr std::size_t KEPT = 4;
  static constexpr std::size_t KEPT_SIZE = std::size_t{16} << 20;
  static std::mutex &lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<std::size_t, std::unique_ptr<T[]>>> &pool() {
    static std::vector<std::pair<std::size_t, std::unique_ptr<T[]>>> free;
    return free;
  }
  std::size_t n_ = 0;
  std::unique_ptr<T[]> data_;
};

// Singles for the inputs and outputs, 32-bit integers for a status nobody
// asked to see.
using Scratch = BasicScratch<float>;
using StatusScratch = BasicScratch<std::int32_t>;

// The unit of a float64 input: plain numbers (line, pixel, radians), rounded
// to single, or degrees, turned into single radians.
enum class Unit { Plain, Degrees };

// One single-precision input of a bulk call: a float32 array used as it is,
// or a float64 array rounded to single (Unit::Plain) or turned from degrees
// into single radians (Unit::Degrees). prepare() runs without the GIL, over
// the whole input or row by row inside the bulk call (Call::prepare_rows),
// and notes the first bad element, judged by the value as given; check()
// reports it with the GIL held.
class Input {
public:
  Input(py::array a, const char *name, Range range, Unit unit)
      : a_(std::move(a)), name_(name), range_(range), unit_(unit) {
    wide_ = holds<double>(a_);
    if (!wide_ && !(holds<float>(a_) && unit == Unit::Plain))
      internal(name_ + " has the wrong dtype or layout");
    n_ = static_cast<std::size_t>(a_.size());
    if (wide_)
      scratch_ = Scratch(n_);
    data_ = wide_ ? scratch_.data() : static_cast<const float *>(a_.data());
  }
  std::size_t size() const { return n_; }
  // The singles, once prepare() has seen them.
  const float *data() const { return data_; }
  bool good() const { return bad_ == NONE; }
  // Whether prepare() writes the singles (a float64 input) rather than only
  // checks them (float32, read by the call as it is).
  bool converted() const { return wide_; }

  // Checks elements [b, e) and converts them to single, block by block: a
  // block is converted and checked in one loop without a branch per element,
  // and searched for its first bad element only when it holds one. Runs in
  // any thread, for disjoint ranges at the same time. NaN is never bad: it
  // marks a missing point. False when [b, e) holds a bad element.
  bool prepare(std::size_t b, std::size_t e) {
    const bool deg = unit_ == Unit::Degrees;
    if (!wide_) { // float32, the library's own values
      const auto *in = static_cast<const float *>(a_.data());
      if (range_ == Range::Latitude)
        return note(first_bad(in, b, e, [](float v) { return std::fabs(v) > POLE; }), e);
      return note(first_bad(in, b, e, [](float v) { return std::fabs(v) > FLT_MAX; }), e);
    }
    const auto *in = static_cast<const double *>(a_.data());
    float *out = scratch_.data();
    // Converts [b, e) with CONVERT, noting the first element for which BAD
    // (of the input and its single) holds.
    auto run = [&](const auto &convert, const auto &bad) {
      for (std::size_t s = b; s < e; s += BLOCK) {
        const std::size_t t = std::min(e, s + BLOCK);
        unsigned any = 0;
        for (std::size_t i = s; i < t; ++i) {
          out[i] = convert(in[i]);
          any |= static_cast<unsigned>(bad(in[i], out[i]));
        }
        if (any != 0)
          for (std::size_t i = s; i < t; ++i)
            if (bad(in[i], out[i]))
              return note(i, e);
      }
      return true;
    };
    auto single = [](double v) { return static_cast<float>(v); };
    auto infinite = [](double, float f) { return std::fabs(f) > FLT_MAX; };
    if (deg && range_ == Range::Latitude)
      return run([](double v) { return radians(v); },
                 [](double v, float) { return std::fabs(v) > 90.0; });
    if (deg && range_ == Range::Longitude)
      return run([](double v) { return longitude_radians(v); },
                 [](double v, float) { return std::fabs(v) > MAX_LONGITUDE; });
    if (deg) // the degrees' radians finite as a single
      return run([](double v) { return radians(v); }, infinite);
    if (range_ == Range::Latitude)
      return run(single, [](double, float f) { return std::fabs(f) > POLE; });
    return run(single, infinite);
  }
  // After prepare() has seen every element, or every element up to the
  // first bad one: good() tells which.
  void prepared() { bad_ = first_.load(); }

  void check() const {
    if (bad_ == NONE)
      return;
    const double v = wide_ ? static_cast<const double *>(a_.data())[bad_]
                           : static_cast<const float *>(a_.data())[bad_];
    // what is wrong, as the tool says it, then where
    const std::string at = " (at index " + position(a_, bad_) + ")";
    const bool deg = unit_ == Unit::Degrees;
    if (range_ == Range::Latitude && !std::isinf(v))
      throw py::value_error(
          (deg ? latitude_error(shortest(v)) : latitude_radians_error(shortest(v))) + at);
    if (range_ == Range::Longitude && deg && !std::isinf(v))
      throw py::value_error(longitude_error(shortest(v)) + at);
    std::string msg = name_ + " at index " + position(a_, bad_) + " is " + shortest(v);
    if (std::isinf(v))
      msg += ", not a finite number (NaN marks a missing point)";
    else
      msg += ", beyond the range of a single";
    throw py::value_error(msg);
  }

private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  static constexpr std::size_t BLOCK = 256;

  // The first element of [b, e) for which BAD holds, or e: block by block,
  // each block without a branch until it holds one.
  template <class T, class Bad>
  static std::size_t first_bad(const T *p, std::size_t b, std::size_t e, const Bad &bad) {
    for (std::size_t s = b; s < e; s += BLOCK) {
      const std::size_t t = std::min(e, s + BLOCK);
      unsigned any = 0; // or-ed, not tested: no branch per element
      for (std::size_t i = s; i < t; ++i)
        any |= static_cast<unsigned>(bad(p[i]));
      if (any != 0)
        for (std::size_t i = s; i < t; ++i)
          if (bad(p[i]))
            return i;
    }
    return e;
  }
  // Notes I as the first bad element when it is before E (the end of the
  // range) and before any other range's; false when it is.
  bool note(std::size_t i, std::size_t e) {
    if (i >= e)
      return true;
    std::size_t seen = first_.load();
    while (i < seen && !first_.compare_exchange_weak(seen, i)) {
    }
    return false;
  }

  py::array a_;
  std::string name_;
  Range range_;
  Unit unit_;
  bool wide_ = false;
  std::size_t n_ = 0;
  const float *data_ = nullptr;
  Scratch scratch_;
  std::atomic<std::size_t> first_{NONE};
  std::size_t bad_ = NONE;
};

// Checks and converts INPUTS (without the GIL), all in one split over the
// threads: their elements one after the other, cut into pieces.
void prepare(std::initializer_list<Input *> inputs, unsigned threads) {
  std::size_t total = 0;
  for (Input *in : inputs)
    total += in->size();
  split(total, threads, [&](std::size_t b, std::size_t e) {
    std::size_t at = 0; // where the input begins in the whole
    for (Input *in : inputs) {
      const std::size_t lo = std::max(b, at), hi = std::min(e, at + in->size());
      if (lo < hi)
        in->prepare(lo - at, hi - at);
      at += in->size();
    }
  });
  for (Input *in : inputs)
    in->prepared();
}

// How a float64 output is made from the library's single.
enum class Widen {
  Degrees, // radians to degrees
  Plain,   // line and pixel numbers
};

// One single-precision output of a bulk call: a float32 array written in
// place, or a float64 array filled from a scratch single array once the call
// is done, with NaN where the status is not 0.
class Output {
public:
  Output(py::array a, const char *name, std::size_t n, Widen widen)
      : a_(std::move(a)), widen_(widen) {
    wide_ = holds<double>(a_);
    if ((!wide_ && !holds<float>(a_)) || !a_.writeable() ||
        static_cast<std::size_t>(a_.size()) != n)
      internal(std::string(name) + " has the wrong dtype, layout or size");
    n_ = n;
    if (wide_) {
      scratch_ = Scratch(n);
      target_ = scratch_.data();
    } else {
      target_ = static_cast<float *>(a_.mutable_data());
    }
  }
  float *target() { return target_; }

  bool wide() const { return wide_; }

  // Fills elements [b, e) of a float64 output; runs without the GIL.
  void widen(const std::int32_t *status, std::size_t b, std::size_t e) {
    auto *out = static_cast<double *>(a_.mutable_data());
    const float *in = target_;
    if (widen_ == Widen::Degrees)
      for (std::size_t i = b; i < e; ++i)
        out[i] = status[i] != 0 ? NaN : degrees(in[i]);
    else
      for (std::size_t i = b; i < e; ++i)
        out[i] = status[i] != 0 ? NaN : static_cast<double>(in[i]);
  }

private:
  py::array a_;
  Widen widen_;
  bool wide_ = false;
  std::size_t n_ = 0;
  float *target_ = nullptr;
  Scratch scratch_;
};

// The statuses of a bulk call: the caller's int32 array, or, for None (a
// status the caller does not want), a reused scratch array.
class Status {
public:
  Status(const py::object &status, std::size_t n) {
    if (status.is_none()) {
      scratch_ = StatusScratch(n);
      data_ = scratch_.data();
      return;
    }
    py::array a = status.cast<py::array>();
    if (!holds<std::int32_t>(a) || !a.writeable() || static_cast<std::size_t>(a.size()) != n)
      internal("status has the wrong dtype, layout or size");
    data_ = static_cast<std::int32_t *>(a.mutable_data());
  }
  std::int32_t *data() { return data_; }

private:
  StatusScratch scratch_;
  std::int32_t *data_ = nullptr;
};

// Fills the float64 outputs among OUTPUTS, N elements each, in one pass over
// the threads.
void finish(std::initializer_list<Output *> outputs, const std::int32_t *status, std::size_t n,
            unsigned threads) {
  bool any = false;
  for (Output *out : outputs)
    any = any || out->wide();
  if (!any)
    return;
  split(n, threads, [&](std::size_t b, std::size_t e) {
    for (Output *out : outputs)
      if (out->wide())
        out->widen(status, b, e);
  });
}

// ---- Options of a bulk call --------------------------------------------

// Calls of this many points or more can be stopped by a signal (a shorter
// one ends within some tens of milliseconds even in one thread); the watch
// looks for signals again after each interval.
constexpr std::size_t INTERRUPTIBLE_POINTS = 1 << 18;
constexpr std::chrono::milliseconds WATCH_INTERVAL{20};

// The bulk options, with the Python progress callback behind them. The
// callback is called with the GIL held; the first exception it raises stops
// the bulk call between rows and is raised again when the call is done.
class Call {
public:
  Call(unsigned threads, py::object progress, bool exact) : progress_(std::move(progress)) {
    options_.threads = threads;
    options_.exact = exact;
    options_.cancel = &stop_;
    if (!progress_.is_none()) {
      options_.progress = &Call::report;
      options_.user = this;
    }
  }
  const BulkOptions &options() const { return options_; }
  unsigned threads() const { return options_.threads; }

  // Runs WORK, the bulk call, without the GIL. During a call of POINTS at
  // least INTERRUPTIBLE_POINTS this thread takes the GIL back every
  // WATCH_INTERVAL to run Python's signal handlers (Ctrl-C's raises
  // KeyboardInterrupt): an exception from one stops the bulk call between
  // rows, and is raised by finish(). When the call has helper threads and no
  // progress report, this thread is one of its workers and looks between its
  // rows (a wait for the GIL then delays only its own rows). Otherwise the
  // call runs in a thread of its own while this one watches: so with one
  // thread, and with a progress report, which a worker makes holding the
  // call's lock on the reports, and which may wait for a signal's handler.
  // A shorter call, or one whose thread cannot be started, runs in this
  // thread.
  template <class Work> BulkResult run(std::size_t points, const Work &work) {
    if (points < INTERRUPTIBLE_POINTS)
      return work();
    if (options_.progress == nullptr &&
        bulk_thread_count(threads(), points / BULK_ROW_POINTS) > 1) {
      watcher_ = std::this_thread::get_id();
      next_watch_ = std::chrono::steady_clock::now() + WATCH_INTERVAL;
      watching_ = true;
      options_.row_done = &Call::row_done;
      options_.row_user = this;
      return work();
    }
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    BulkResult r = BulkResult::OK;
    std::thread worker;
    try {
      worker = std::thread([&] {
        const BulkResult result = work();
        std::lock_guard<std::mutex> guard(lock);
        r = result;
        done = true;
        finished.notify_one();
      });
    } catch (const std::system_error &) {
      return work();
    }
    std::unique_lock<std::mutex> wait(lock);
    while (!finished.wait_for(wait, WATCH_INTERVAL, [&] { return done; })) {
      wait.unlock();
      {
        py::gil_scoped_acquire gil;
        if (!error_ && PyErr_CheckSignals() != 0) {
          error_.emplace();
          stop_.store(true);
        }
      }
      wait.lock();
    }
    wait.unlock();
    worker.join();
    return r;
  }

  // Fills the float64 outputs among OUTPUTS row by row, in the bulk call's
  // own threads right after each row is computed, while its singles are
  // still in the cache.
  void widen_rows(std::initializer_list<Output *> outputs, const std::int32_t *status) {
    wide_.clear();
    for (Output *out : outputs)
      if (out->wide())
        wide_.push_back(out);
    status_ = status;
    if (!wide_.empty()) {
      options_.row_done = &Call::row_done;
      options_.row_user = this;
    }
  }

  // Checks and converts INPUTS, indexed as the call's points are, row by row
  // in the bulk call's own threads, so that no pass of its own (nor threads
  // of its own) goes over the inputs: a float64 input right before each row
  // is computed, into the singles that the row then reads from the cache; a
  // float32 one, which the call reads as it is, right after, while the row's
  // values are still in the cache (the routines take any single, and the
  // results of a bad row are never returned). A row with a bad input stops
  // the call (CANCELLED). With one thread for the call's POINTS, though, the
  // float64 inputs are converted first, in a pass of their own: faster there
  // than row by row, where the conversion shares one core's cache with the
  // row's navigation; false when one of them holds a bad element (the call
  // is then not to be run).
  bool prepare_rows(std::initializer_list<Input *> inputs, std::size_t points) {
    const bool first = bulk_thread_count(threads(), points / BULK_ROW_POINTS) == 1;
    before_.clear();
    after_.clear();
    bool good = true;
    for (Input *in : inputs) {
      if (!in->converted())
        after_.push_back(in);
      else if (first)
        good = in->prepare(0, in->size()) && good;
      else
        before_.push_back(in);
    }
    if (!before_.empty())
      options_.row_start = &Call::row_start;
    if (!after_.empty())
      options_.row_done = &Call::row_done;
    options_.row_user = this;
    return good;
  }

  // With the GIL held again.
  void finish(BulkResult r) {
    if (error_) {
      py::error_already_set e = std::move(*error_);
      error_.reset();
      throw e;
    }
    switch (r) {
    case BulkResult::OK:
      return;
    case BulkResult::BAD_INSTRUMENT:
      throw py::value_error("instrument must be 1 or 2");
    case BulkResult::TOO_LARGE:
      throw py::value_error("too many points for the arrays to exist");
    case BulkResult::BAD_SWATH:
      throw py::value_error("the timeline has no such swath");
    case BulkResult::NULL_ARRAY:
      break;
    case BulkResult::CANCELLED:
      internal("a bulk call stopped without a signal");
    }
    internal("an array without data");
  }

private:
  static bool row_start(std::size_t first, std::size_t last, void *user) {
    bool good = true;
    for (Input *in : static_cast<const Call *>(user)->before_)
      good = in->prepare(first, last) && good;
    return good;
  }

  static void row_done(std::size_t first, std::size_t last, void *user) {
    auto *self = static_cast<Call *>(user);
    bool good = true;
    for (Input *in : self->after_)
      good = in->prepare(first, last) && good;
    if (!good)
      self->stop_.store(true);
    for (Output *out : self->wide_)
      out->widen(self->status_, first, last);
    if (self->watching_ && std::this_thread::get_id() == self->watcher_)
      self->watch();
  }

  // In the calling thread between its rows: Python's signal handlers, once
  // every WATCH_INTERVAL.
  void watch() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_watch_)
      return;
    next_watch_ = now + WATCH_INTERVAL;
    py::gil_scoped_acquire gil;
    if (!error_ && PyErr_CheckSignals() != 0) {
      error_.emplace();
      stop_.store(true);
    }
  }

  static void report(std::size_t done, std::size_t total, void *user) {
    auto *self = static_cast<Call *>(user);
    py::gil_scoped_acquire gil;
    if (self->error_)
      return;
    try {
      self->progress_(done, total);
    } catch (py::error_already_set &e) {
      self->error_.emplace(std::move(e));
      self->stop_.store(true);
    }
  }

  BulkOptions options_;
  std::vector<Input *> before_, after_; // prepared by rows
  std::vector<Output *> wide_;
  const std::int32_t *status_ = nullptr;
  py::object progress_;
  std::optional<py::error_already_set> error_;
  std::atomic<bool> stop_{false};
  bool watching_ = false; // the calling thread watches between its rows
  std::thread::id watcher_;
  std::chrono::steady_clock::time_point next_watch_;
};

// ---- Conversions -------------------------------------------------------

// How the inputs of a bulk call are prepared.
enum class Inputs {
  ByRows,  // indexed as the points: row by row inside the bulk call
  Upfront, // the axes of a grid, short: all of them before the call
};

// Raises for the first bad element of INPUTS, if they have one. After a call
// that prepared them by rows, which stopped at the first row with a bad
// element in any input, each input is first looked through whole, so that
// the error names what a check of every element before the call would.
void check_inputs(std::initializer_list<Input *> inputs, unsigned threads) {
  bool good = true;
  for (Input *in : inputs) {
    in->prepared();
    good = good && in->good();
  }
  if (!good) {
    py::gil_scoped_release nogil;
    prepare(inputs, threads);
  }
  for (Input *in : inputs)
    in->check();
}

// Runs the bulk call, which prepares the inputs (Inputs::ByRows) and fills
// the wide outputs row by row, or prepares the inputs first and runs the
// call when they are all good, all without the GIL; then raises for a bad
// input or a failed call.
template <class Run>
void navigate(std::initializer_list<Input *> inputs, Inputs how,
              std::initializer_list<Output *> outputs, const std::int32_t *status,
              std::size_t status_count, Call &call, const Run &run) {
  BulkResult r = BulkResult::OK;
  {
    py::gil_scoped_release nogil;
    r = call.run(status_count, [&] {
      if (how == Inputs::ByRows) {
        if (!call.prepare_rows(inputs, status_count))
          return BulkResult::OK;
      } else {
        prepare(inputs, call.threads());
        for (Input *in : inputs)
          if (!in->good())
            return BulkResult::OK;
      }
      call.widen_rows(outputs, status);
      return run();
    });
  }
  check_inputs(inputs, call.threads());
  call.finish(r);
}

// Line/pixel points, or the grid of their outer product, to
// latitude/longitude, on a model or on a scan timeline (each line with its
// swath's model).
template <class Navigator>
void lp_to_ll(const Navigator &M, bool grid, py::array line, py::array pixel, py::array lat,
              py::array lon, py::object status, std::int32_t instr, std::int32_t flip,
              unsigned threads, py::object progress, bool exact) {
  Input L(std::move(line), "line", Range::Finite, Unit::Plain);
  Input P(std::move(pixel), "pixel", Range::Finite, Unit::Plain);
  const std::size_t n = grid ? L.size() * P.size() : L.size();
  if (!grid && P.size() != n)
    internal("line and pixel differ in size");
  Output LAT(std::move(lat), "lat", n, Widen::Degrees);
  Output LON(std::move(lon), "lon", n, Widen::Degrees);
  Status ST(status, n);
  std::int32_t *ISTAT = ST.data();
  Call call(threads, std::move(progress), exact);
  navigate({&L, &P}, grid ? Inputs::Upfront : Inputs::ByRows, {&LAT, &LON}, ISTAT, n, call, [&] {
    return grid ? bulk_grid_lp_to_ll(M, instr, flip, L.size(), L.data(), P.size(), P.data(),
                                     LAT.target(), LON.target(), ISTAT, call.options())
                : bulk_lp_to_ll(M, instr, flip, n, L.data(), P.data(), LAT.target(), LON.target(),
                                ISTAT, call.options());
  });
}

// Latitude/longitude to line/pixel (to_scan false) or to scan angles.
void ll_to(const Model &M, bool to_scan, bool raw, py::array lat, py::array lon, py::array a,
           py::array b, py::object status, std::int32_t instr, std::int32_t flip, unsigned threads,
           py::object progress, bool exact) {
  Input LAT(std::move(lat), "latitude", Range::Latitude, raw ? Unit::Plain : Unit::Degrees);
  Input LON(std::move(lon), "longitude", Range::Longitude, raw ? Unit::Plain : Unit::Degrees);
  const std::size_t n = LAT.size();
  if (LON.size() != n)
    internal("latitude and longitude differ in size");
  const Widen widen = to_scan ? Widen::Degrees : Widen::Plain;
  Output A(std::move(a), to_scan ? "nsang" : "line", n, widen);
  Output B(std::move(b), to_scan ? "ewang" : "pixel", n, widen);
  Status ST(status, n);
  std::int32_t *ISTAT = ST.data();
  Call call(threads, std::move(progress), exact);
  navigate({&LAT, &LON}, Inputs::ByRows, {&A, &B}, ISTAT, n, call, [&] {
    return to_scan ? bulk_ll_to_scan(M, instr, flip, n, LAT.data(), LON.data(), A.target(),
                                     B.target(), ISTAT, call.options())
                   : bulk_ll_to_lp(M, instr, flip, n, LAT.data(), LON.data(), A.target(),
                                   B.target(), ISTAT, call.options());
  });
}

// Scan angles to latitude/longitude.
void scan_to_ll(const Model &M, bool raw, py::array nsang, py::array ewang, py::array lat,
                py::array lon, py::object status, std::int32_t instr, std::int32_t flip,
                unsigned threads, py::object progress, bool exact) {
  Input NS(std::move(nsang), "nsang", Range::Finite, raw ? Unit::Plain : Unit::Degrees);
  Input EW(std::move(ewang), "ewang", Range::Finite, raw ? Unit::Plain : Unit::Degrees);
  const std::size_t n = NS.size();
  if (EW.size() != n)
    internal("nsang and ewang differ in size");
  Output LAT(std::move(lat), "lat", n, Widen::Degrees);
  Output LON(std::move(lon), "lon", n, Widen::Degrees);
  Status ST(status, n);
  std::int32_t *ISTAT = ST.data();
  Call call(threads, std::move(progress), exact);
  navigate({&NS, &EW}, Inputs::ByRows, {&LAT, &LON}, ISTAT, n, call, [&] {
    return bulk_scan_to_ll(M, instr, flip, n, NS.data(), EW.data(), LAT.target(), LON.target(),
                           ISTAT, call.options());
  });
}

// Detector positions to the latitude/longitude of the four detectors.
// detll holds 8 values per position (latitudes of detectors 1-4, then their
// longitudes), status 4 (one per detector: 1 when its line of sight misses
// the earth, which SNDELOC reports as 999999.0 in both).
void detectors(const Model &M, py::array icx, py::array incx, py::array icy, py::array incy,
               py::array svx, py::array svy, py::object doff, py::array detll, py::object status,
               std::int32_t flip, unsigned threads, py::object progress, bool exact) {
  std::array<py::array *, 4> counts = {&icx, &incx, &icy, &incy};
  for (py::array *c : counts)
    if (!holds<std::int32_t>(*c))
      internal("a count has the wrong dtype or layout");
  const std::size_t n = static_cast<std::size_t>(icx.size());
  for (py::array *c : counts)
    if (static_cast<std::size_t>(c->size()) != n)
      internal("the counts differ in size");
  Input SVX(std::move(svx), "svx", Range::Finite, Unit::Plain);
  Input SVY(std::move(svy), "svy", Range::Finite, Unit::Plain);
  std::optional<Input> DOFF;
  if (!doff.is_none())
    DOFF.emplace(doff.cast<py::array>(), "offsets", Range::Finite, Unit::Plain);
  if (SVX.size() != n || SVY.size() != n || (DOFF && DOFF->size() != 8 * n))
    internal("the detector arguments differ in size");
  Output DETLL(std::move(detll), "detll", 8 * n, Widen::Degrees);
  Status ST(status, 4 * n);
  std::int32_t *ISTAT = ST.data();
  const auto *ICX = static_cast<const std::int32_t *>(icx.data());
  const auto *INCX = static_cast<const std::int32_t *>(incx.data());
  const auto *ICY = static_cast<const std::int32_t *>(icy.data());
  const auto *INCY = static_cast<const std::int32_t *>(incy.data());
  Call call(threads, std::move(progress), exact);
  std::vector<std::int32_t> wide_status; // one per value, for the wide output
  BulkResult r = BulkResult::OK;
  {
    py::gil_scoped_release nogil;
    if (DOFF)
      prepare({&SVX, &SVY, &*DOFF}, call.threads());
    else
      prepare({&SVX, &SVY}, call.threads());
    if (SVX.good() && SVY.good() && (!DOFF || DOFF->good())) {
      // A detector position costs about as much as 16 conversions.
      r = call.run(16 * n, [&] {
        return bulk_detectors(M, flip, n, ICX, INCX, ICY, INCY, SVX.data(), SVY.data(),
                              DOFF ? DOFF->data() : nullptr, DETLL.target(), call.options());
      });
      if (r == BulkResult::OK) {
        const float *v = DETLL.target();
        wide_status.resize(8 * n);
        for (std::size_t p = 0; p < n; ++p)
          for (std::size_t d = 0; d < 4; ++d) {
            const float lat = v[8 * p + d], lon = v[8 * p + 4 + d];
            const std::int32_t s = lat == OFF_EARTH && lon == OFF_EARTH ? 1 : 0;
            ISTAT[4 * p + d] = s;
            wide_status[8 * p + d] = wide_status[8 * p + 4 + d] = s;
          }
        finish({&DETLL}, wide_status.data(), 8 * n, call.threads());
      }
    }
  }
  SVX.check();
  SVY.check();
  if (DOFF)
    DOFF->check();
  call.finish(r);
}

// Line/pixel to scan angles (EVLN and SCPX; TO_SCAN) or scan angles to
// line/pixel (EVSC2LPF), element by element over the threads. Outputs are
// float32 (the library's values: radians, or line and pixel) or float64
// (degrees, or widened line and pixel). Every value is finite for finite
// inputs: there is no status.
void lp_scan(const Model &M, bool to_scan, bool raw, py::array a, py::array b, py::array x,
             py::array y, std::int32_t instr, unsigned threads) {
  const Unit unit = to_scan || raw ? Unit::Plain : Unit::Degrees;
  Input A(std::move(a), to_scan ? "line" : "nsang", Range::Finite, unit);
  Input B(std::move(b), to_scan ? "pixel" : "ewang", Range::Finite, unit);
  const std::size_t n = A.size();
  if (B.size() != n)
    internal("the two inputs differ in size");
  const bool wide = holds<double>(x);
  for (py::array *out : {&x, &y})
    if (!(wide ? holds<double>(*out) : holds<float>(*out)) || !out->writeable() ||
        static_cast<std::size_t>(out->size()) != n)
      internal("an output has the wrong dtype, layout or size");
  void *X = x.mutable_data(), *Y = y.mutable_data();
  {
    py::gil_scoped_release nogil;
    prepare({&A, &B}, threads);
    if (A.good() && B.good()) {
      const float *pa = A.data(), *pb = B.data();
      split(n, threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          float u, v;
          if (to_scan) {
            u = M.evln(instr, pa[i]);
            v = M.scpx(instr, pb[i]);
          } else {
            M.evsc2lpf(instr, pa[i], pb[i], u, v);
          }
          if (!wide) {
            static_cast<float *>(X)[i] = u;
            static_cast<float *>(Y)[i] = v;
          } else if (to_scan) {
            static_cast<double *>(X)[i] = degrees(u);
            static_cast<double *>(Y)[i] = degrees(v);
          } else {
            static_cast<double *>(X)[i] = u;
            static_cast<double *>(Y)[i] = v;
          }
        }
      });
    }
  }
  A.check();
  B.check();
}

// The bulk calls alone, for the benchmark that measures what the Python
// layer adds to them. KIND: "grid" (A lines, B pixels of a grid to
// latitude/longitude), "lp_to_ll" or "ll_to_lp" (points). On float32 arrays
// the call alone. On float64 arrays (inputs and outputs) what a C++ caller
// holding float64 arrays writes with the bulk call: each row's inputs turned
// into singles (line and pixel rounded; latitude and longitude degrees into
// radians, the longitude reduced) by a row start, the outputs widened to
// float64 (degrees, or line and pixel) with NaN where the status is not 0 by
// a row done, the singles in scratch arrays kept between calls; no input is
// checked.
struct BenchWide {
  const double *a, *b;
  double *x, *y;
  float *a32, *b32, *x32, *y32;
  const std::int32_t *status;
  bool from_ll; // latitude/longitude in, line/pixel out
  static bool start(std::size_t first, std::size_t last, void *user) {
    const auto *w = static_cast<const BenchWide *>(user);
    if (w->from_ll) {
      for (std::size_t i = first; i < last; ++i) {
        w->a32[i] = radians(w->a[i]);
        w->b32[i] = longitude_radians(w->b[i]);
      }
    } else {
      for (std::size_t i = first; i < last; ++i) {
        w->a32[i] = static_cast<float>(w->a[i]);
        w->b32[i] = static_cast<float>(w->b[i]);
      }
    }
    return true;
  }
  static void done(std::size_t first, std::size_t last, void *user) {
    const auto *w = static_cast<const BenchWide *>(user);
    const std::int32_t *st = w->status;
    if (w->from_ll) {
      for (std::size_t i = first; i < last; ++i) {
        w->x[i] = st[i] != 0 ? NaN : static_cast<double>(w->x32[i]);
        w->y[i] = st[i] != 0 ? NaN : static_cast<double>(w->y32[i]);
      }
    } else {
      for (std::size_t i = first; i < last; ++i) {
        w->x[i] = st[i] != 0 ? NaN : degrees(w->x32[i]);
        w->y[i] = st[i] != 0 ? NaN : degrees(w->y32[i]);
      }
    }
  }
};

void bench_hook(const Model &M, const std::string &kind, py::array a, py::array b, py::array x,
                py::array y, py::object status, std::int32_t instr, std::int32_t flip,
                unsigned threads) {
  const bool wide = holds<double>(x);
  for (const py::array *v : {&a, &b, &x, &y})
    if (!(wide ? holds<double>(*v) : holds<float>(*v)))
      internal("the benchmark hook takes float32 arrays, or float64 arrays");
  const bool grid = kind == "grid";
  const auto na = static_cast<std::size_t>(a.size());
  const auto nb = static_cast<std::size_t>(b.size());
  const std::size_t n = grid ? na * nb : na;
  if ((!grid && nb != n) || static_cast<std::size_t>(x.size()) != n ||
      static_cast<std::size_t>(y.size()) != n)
    internal("the benchmark hook's arrays differ in size");
  Status ST(status, n);
  BulkOptions options;
  options.threads = threads;
  const float *A, *B;
  float *X, *Y;
  // the float64 caller's singles, kept between calls as its own would be
  static std::vector<float> a32, b32, x32, y32;
  BenchWide w{};
  if (wide) {
    for (std::vector<float> *v : {&a32, &b32})
      v->resize(std::max(v->size(), grid ? std::max(na, nb) : n));
    for (std::vector<float> *v : {&x32, &y32})
      v->resize(std::max(v->size(), n));
    w = {static_cast<const double *>(a.data()),
         static_cast<const double *>(b.data()),
         static_cast<double *>(x.mutable_data()),
         static_cast<double *>(y.mutable_data()),
         a32.data(),
         b32.data(),
         x32.data(),
         y32.data(),
         ST.data(),
         kind == "ll_to_lp"};
    if (grid) { // the two short axes at once, then the rows
      for (std::size_t l = 0; l < na; ++l)
        a32[l] = static_cast<float>(w.a[l]);
      for (std::size_t p = 0; p < nb; ++p)
        b32[p] = static_cast<float>(w.b[p]);
    } else {
      options.row_start = &BenchWide::start;
    }
    options.row_done = &BenchWide::done;
    options.row_user = &w;
    A = a32.data();
    B = b32.data();
    X = x32.data();
    Y = y32.data();
  } else {
    A = static_cast<const float *>(a.data());
    B = static_cast<const float *>(b.data());
    X = static_cast<float *>(x.mutable_data());
    Y = static_cast<float *>(y.mutable_data());
  }
  BulkResult r;
  {
    py::gil_scoped_release nogil;
    if (grid)
      r = bulk_grid_lp_to_ll(M, instr, flip, na, A, nb, B, X, Y, ST.data(), options);
    else if (kind == "lp_to_ll")
      r = bulk_lp_to_ll(M, instr, flip, n, A, B, X, Y, ST.data(), options);
    else
      r = bulk_ll_to_lp(M, instr, flip, n, A, B, X, Y, ST.data(), options);
  }
  if (r != BulkResult::OK)
    internal("the benchmark hook's bulk call failed");
}

// ---- Records -------------------------------------------------------------

RecordFormat format_of(const std::string &s) {
  if (auto f = record_format_of(s))
    return *f;
  throw py::value_error("format must be " + record_format_names() + ", not '" + s + "'");
}

ByteOrder order_of(const std::string &s) {
  if (auto o = byte_order_of(s))
    return *o;
  throw py::value_error("byte_order must be " + byte_order_names() + ", not '" + s + "'");
}

// ---- Navigation on a scan timeline ------------------------------------

// Latitude/longitude to line/pixel, solved for the swath; SWATH (None or an
// int64 array) receives the swaths. The float64 outputs are filled after
// the call, as a status of 2 carries a line and pixel. Returns the models
// evaluated.
std::size_t timeline_ll_to_lp(const TimelineNavigator &T, bool raw, py::array lat, py::array lon,
                              py::array a, py::array b, py::array status, py::object swath,
                              std::int32_t instr, std::int32_t flip, unsigned threads,
                              py::object progress, bool exact) {
  Input LAT(std::move(lat), "latitude", Range::Latitude, raw ? Unit::Plain : Unit::Degrees);
  Input LON(std::move(lon), "longitude", Range::Longitude, raw ? Unit::Plain : Unit::Degrees);
  const std::size_t n = LAT.size();
  if (LON.size() != n)
    internal("latitude and longitude differ in size");
  Output A(std::move(a), "line", n, Widen::Plain);
  Output B(std::move(b), "pixel", n, Widen::Plain);
  Status ST(status, n);
  std::int32_t *ISTAT = ST.data();
  std::int64_t *SWATH = nullptr;
  py::array swaths;
  if (!swath.is_none()) {
    swaths = swath.cast<py::array>();
    if (!holds<std::int64_t>(swaths) || !swaths.writeable() ||
        static_cast<std::size_t>(swaths.size()) != n)
      internal("swath has the wrong dtype, layout or size");
    SWATH = static_cast<std::int64_t *>(swaths.mutable_data());
  }
  Call call(threads, std::move(progress), exact);
  std::size_t evaluations = 0;
  BulkResult r = BulkResult::OK;
  {
    py::gil_scoped_release nogil;
    r = call.run(n, [&] {
      if (!call.prepare_rows({&LAT, &LON}, n))
        return BulkResult::OK;
      BulkOptions o = call.options();
      o.evaluations = &evaluations;
      const BulkResult result = bulk_ll_to_lp(T, instr, flip, n, LAT.data(), LON.data(), A.target(),
                                              B.target(), ISTAT, SWATH, o);
      if (result == BulkResult::OK && (A.wide() || B.wide())) {
        std::vector<std::int32_t> valid(n);
        for (std::size_t i = 0; i < n; ++i)
          valid[i] = timeline_seen(ISTAT[i]) ? 0 : 1;
        finish({&A, &B}, valid.data(), n, call.threads());
      }
      return result;
    });
  }
  check_inputs({&LAT, &LON}, call.threads());
  call.finish(r);
  return evaluations;
}

py::array_t<std::uint32_t> words_of(const OaRecord &rec) {
  py::array_t<std::uint32_t> a(OaRecord::WORDS);
  std::memcpy(a.mutable_data(), rec.word, sizeof rec.word);
  return a;
}

OaRecord record_of(const py::array &a) {
  if (!holds<std::uint32_t>(a) || a.size() != OaRecord::WORDS)
    internal("a record is a C-contiguous uint32 array of 336 words");
  OaRecord rec;
  std::memcpy(rec.word, a.data(), sizeof rec.word);
  return rec;
}

// The exception of a failed record file operation on `path`: OSError with
// the library's message and the error number it names, so that Python picks
// the subclass (FileNotFoundError, PermissionError, ...); the record's content
// is at fault otherwise, and the RecordError goes on as it is.
[[noreturn]] void raise_record_error(const RecordError &e, const std::string &path) {
  const std::string msg = e.what();
  const std::string io = path + ": cannot ";
  if (msg.compare(0, io.size(), io) != 0)
    throw;
  int err = 0;
  const auto colon = msg.rfind(": ");
  for (int k = 1; k < 256 && colon != std::string::npos; ++k)
    if (msg.compare(colon + 2, std::string::npos, std::strerror(k)) == 0) {
      err = k;
      break;
    }
  PyErr_SetObject(PyExc_OSError, py::make_tuple(err, msg).ptr());
  throw py::error_already_set();
}

// ---- Remap ------------------------------------------------------------

// The sample type of a numpy dtype; TypeError for one that is not a real
// number type.
SampleType sample_type_of_dtype(const py::dtype &d) {
  const char k = d.kind();
  const auto n = d.itemsize();
  if (k == 'f' && n == 4)
    return SampleType::Float32;
  if (k == 'f' && n == 8)
    return SampleType::Float64;
  if (k == 'i' || k == 'u') {
    const bool u = k == 'u';
    switch (n) {
    case 1:
      return u ? SampleType::UInt8 : SampleType::Int8;
    case 2:
      return u ? SampleType::UInt16 : SampleType::Int16;
    case 4:
      return u ? SampleType::UInt32 : SampleType::Int32;
    case 8:
      return u ? SampleType::UInt64 : SampleType::Int64;
    }
  }
  throw py::type_error("the image must hold real numbers (integers or floats), not " +
                       py::str(static_cast<const py::handle &>(d)).cast<std::string>());
}

// IMAGE (2-D, rows of contiguous samples, any real dtype) resampled onto the
// window (row, column, rows, columns) of the grid of EXTENT and SHAPE in CRS
// (empty: longitude/latitude in degrees, natively), each cell navigated by
// NAV. Returns an array of the image's dtype.
py::array remap_with(const InverseNavigator &nav, py::array image, std::array<double, 4> lp,
                     double fill, const std::string &crs, std::array<double, 4> extent,
                     std::array<std::size_t, 2> shape, std::array<std::size_t, 4> window,
                     const std::string &method, unsigned threads, py::object progress, bool exact,
                     bool require_seen) {
  if (image.ndim() != 2)
    throw py::value_error("the image must have 2 dimensions (lines, pixels), not " +
                          std::to_string(image.ndim()));
  SourceImage src;
  src.type = sample_type_of_dtype(image.dtype());
  const auto item = image.itemsize();
  if (image.strides(1) != item || image.strides(0) < 0 || image.strides(0) % item != 0)
    throw py::value_error("the image's rows must be contiguous (numpy.ascontiguousarray)");
  src.data = image.data();
  src.lines = static_cast<std::size_t>(image.shape(0));
  src.pixels = static_cast<std::size_t>(image.shape(1));
  src.row_stride = static_cast<std::size_t>(image.strides(0) / item);
  src.first_line = lp[0];
  src.line_step = lp[1];
  src.first_pixel = lp[2];
  src.pixel_step = lp[3];
  set_fill(src, fill);
  RemapOptions ro;
  if (method == "nearest")
    ro.method = RemapMethod::Nearest;
  else if (method == "bilinear")
    ro.method = RemapMethod::Bilinear;
  else
    throw py::value_error("method must be 'nearest' or 'bilinear', not '" + method + "'");
  ro.require_seen = require_seen;
  const GridExtent e{extent[0], extent[1], extent[2], extent[3]};
  std::unique_ptr<MapGrid> grid;
  if (crs.empty()) {
    grid = std::make_unique<LatLonGrid>(e, shape[0], shape[1]);
  } else {
#ifdef GEONAV_HAVE_PROJ
    grid = std::make_unique<ProjGrid>(crs, e, shape[0], shape[1]);
#else
    throw py::value_error("this geonav was built without PROJ (Debian libproj-dev): only "
                          "latitude/longitude grids can be remapped onto");
#endif
  }
  const GridWindow w{window[0], window[1], window[2], window[3]};
  const std::size_t rows = w.rows ? w.rows : grid->rows() - std::min(w.row, grid->rows());
  const std::size_t cols =
      w.columns ? w.columns : grid->columns() - std::min(w.column, grid->columns());
  py::array out(image.dtype(), {static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
  Call call(threads, std::move(progress), exact);
  void *target = out.mutable_data();
  std::optional<RemapError> failure;
  {
    py::gil_scoped_release nogil;
    try {
      remap(src, nav, *grid, ro, target, w, call.options());
    } catch (const RemapError &err) {
      failure.emplace(err);
    }
  }
  call.finish(BulkResult::OK);
  if (failure)
    throw *failure;
  return out;
}

// The remap with one model.
py::array remap_image(const Model &M, py::array image, std::array<double, 4> lp, double fill,
                      const std::string &crs, std::array<double, 4> extent,
                      std::array<std::size_t, 2> shape, std::array<std::size_t, 4> window,
                      const std::string &method, std::int32_t instr, std::int32_t flip,
                      unsigned threads, py::object progress, bool exact, bool require_seen) {
  const ModelInverse nav(M, instr, flip);
  return remap_with(nav, std::move(image), lp, fill, crs, extent, shape, window, method, threads,
                    std::move(progress), exact, require_seen);
}

// The remap on a scan timeline: each cell from the swath that saw it.
py::array timeline_remap(const TimelineNavigator &T, py::array image, std::array<double, 4> lp,
                         double fill, const std::string &crs, std::array<double, 4> extent,
                         std::array<std::size_t, 2> shape, std::array<std::size_t, 4> window,
                         const std::string &method, std::int32_t instr, std::int32_t flip,
                         unsigned threads, py::object progress, bool exact, bool require_seen) {
  const TimelineInverse nav(T, instr, flip);
  return remap_with(nav, std::move(image), lp, fill, crs, extent, shape, window, method, threads,
                    std::move(progress), exact, require_seen);
}

} // namespace

// grid_binding.cpp
void bind_grid(py::module_ &m);

PYBIND11_MODULE(_geonav, m) {
  m.doc() = "The compiled part of geonav; use the package geonav.";

  static py::exception<RecordError> record_error(m, "RecordError", PyExc_ValueError);
  record_error.doc() = "A record that cannot be used: the message names the source and the word "
                       "or line at fault.";
  py::register_exception<ModelError>(m, "ModelError", PyExc_ValueError);
  py::register_exception<RemapError>(m, "RemapError", PyExc_ValueError);
#ifdef GEONAV_HAVE_PROJ
  m.attr("HAVE_PROJ") = true;
#else
  m.attr("HAVE_PROJ") = false;
#endif
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p)
        std::rethrow_exception(p);
    } catch (const RecordError &e) {
      record_error(e.what());
    }
  });

  m.attr("VERSION") = GEONAV_VERSION;
  m.attr("BULK_ROW_POINTS") = BULK_ROW_POINTS;
  m.attr("OA_WORDS") = OaRecord::WORDS;
  // the sample setting (edge.h)
  m.attr("SAMPLE_TIME") = SAMPLE_TIME;
  m.attr("SAMPLE_EPOCH") = SAMPLE_EPOCH;
  m.attr("SAMPLE_IMC") = SAMPLE_IMC;
  m.attr("SAMPLE_SCAN_REFERENCE") = py::tuple(py::cast(SAMPLE_SCAN_REFERENCE));

  // ---- records
  m.def("sample_record", [] { return words_of(sample_record()); });
  m.def(
      "read_record",
      [](const std::string &path, const std::string &format, const std::string &order) {
        const RecordFormat f = format_of(format);
        const ByteOrder o = order_of(order);
        try {
          return words_of(read_record(path, f, o));
        } catch (const RecordError &e) {
          raise_record_error(e, path);
        }
      },
      py::arg("path"), py::arg("format"), py::arg("byte_order"));
  m.def(
      "write_record",
      [](const std::string &path, py::array words, const std::string &format,
         const std::string &order) {
        const OaRecord rec = record_of(words);
        const RecordFormat f = format_of(format);
        if (f == RecordFormat::Auto)
          throw py::value_error("format must be " + record_format_names(false) +
                                " for writing, not 'auto'");
        const ByteOrder o = order_of(order);
        try {
          write_record(path, rec, f, o);
        } catch (const RecordError &e) {
          raise_record_error(e, path);
        }
      },
      py::arg("path"), py::arg("words"), py::arg("format"), py::arg("byte_order"));
  m.def(
      "parse_text_record",
      [](const std::string &text, const std::string &name) {
        return words_of(parse_text_record(text, name));
      },
      py::arg("text"), py::arg("name"));
  m.def(
      "parse_binary_record",
      [](const py::bytes &data, const std::string &name, const std::string &order) {
        const ByteOrder o = order_of(order);
        return words_of(parse_binary_record(std::string_view(data), name, o));
      },
      py::arg("data"), py::arg("name"), py::arg("byte_order"));
  m.def(
      "check_record",
      [](py::array words, const std::string &name) { check_record(record_of(words), name); },
      py::arg("words"), py::arg("name"));
  m.def(
      "format_text_record", [](py::array words) { return format_text_record(record_of(words)); },
      py::arg("words"));
  m.def(
      "format_binary_record",
      [](py::array words, const std::string &order) {
        const ByteOrder o = order_of(order);
        if (o == ByteOrder::Auto)
          throw py::value_error("byte_order must be " + byte_order_names(false) + " for writing");
        return py::bytes(format_binary_record(record_of(words), o));
      },
      py::arg("words"), py::arg("byte_order"));
  m.def("describe_word", &describe_word, py::arg("n"));
  m.def("is_integer_word", &is_integer_word, py::arg("n"));
  m.def("is_unread_word", &is_unread_word, py::arg("n"));

  // ---- models
  py::class_<Model>(m, "Model")
      .def(py::init([](py::array words, double time, double epoch, std::int32_t imc,
                       const ScanReference &scan_reference) {
             const OaRecord rec = record_of(words);
             check_record(rec, "record");
             return Model::build(rec, time, epoch, imc, scan_reference);
           }),
           py::arg("words"), py::arg("time"), py::arg("epoch"), py::arg("imc"),
           py::arg("scan_reference"))
      .def_property_readonly("words",
                             [](const Model &M) { return words_of(M.parameters()->record); })
      .def_property_readonly("time", [](const Model &M) { return M.parameters()->time; })
      .def_property_readonly("epoch", [](const Model &M) { return M.parameters()->epoch; })
      .def_property_readonly("imc", [](const Model &M) { return M.parameters()->imc; })
      .def_property_readonly("scan_reference",
                             [](const Model &M) { return M.parameters()->scan_reference; })
      .def_property_readonly("sublat", &Model::sublat)
      .def_property_readonly("sublon", &Model::sublon)
      .def_property_readonly("sublat_degrees", [](const Model &M) { return degrees(M.sublat()); })
      .def_property_readonly("sublon_degrees", [](const Model &M) { return degrees(M.sublon()); })
      .def_property_readonly("satpos",
                             [](const Model &M) {
                               const Vec3 &s = M.el().SATPOS;
                               return std::array<double, 3>{s(1), s(2), s(3)};
                             })
      .def_property_readonly("instmat",
                             [](const Model &M) {
                               py::array_t<double> a({3, 3});
                               auto v = a.mutable_unchecked<2>();
                               for (int i = 1; i <= 3; ++i)
                                 for (int j = 1; j <= 3; ++j)
                                   v(i - 1, j - 1) = M.el().INSTMAT(i, j);
                               return a;
                             })
      .def_property_readonly("qconst", [](const Model &M) { return M.el().QCONST; })
      .def_property_readonly("rollang", [](const Model &M) { return M.el().ROLLANG; })
      .def_property_readonly("pitchang", [](const Model &M) { return M.el().PITCHANG; })
      .def_property_readonly("yawang", [](const Model &M) { return M.el().YAWANG; })
      .def_property_readonly("rollmis", [](const Model &M) { return M.el().ROLLMIS; })
      .def_property_readonly("pitchmis", [](const Model &M) { return M.el().PITCHMIS; })
      .def("lp_to_ll", &lp_to_ll<Model>, py::arg("grid"), py::arg("line"), py::arg("pixel"),
           py::arg("lat"), py::arg("lon"), py::arg("status"), py::arg("instr"), py::arg("flip"),
           py::arg("threads"), py::arg("progress"), py::arg("exact"))
      .def("ll_to", &ll_to, py::arg("to_scan"), py::arg("raw"), py::arg("lat"), py::arg("lon"),
           py::arg("a"), py::arg("b"), py::arg("status"), py::arg("instr"), py::arg("flip"),
           py::arg("threads"), py::arg("progress"), py::arg("exact"))
      .def("scan_to_ll", &scan_to_ll, py::arg("raw"), py::arg("nsang"), py::arg("ewang"),
           py::arg("lat"), py::arg("lon"), py::arg("status"), py::arg("instr"), py::arg("flip"),
           py::arg("threads"), py::arg("progress"), py::arg("exact"))
      .def("detectors", &detectors, py::arg("icx"), py::arg("incx"), py::arg("icy"),
           py::arg("incy"), py::arg("svx"), py::arg("svy"), py::arg("doff"), py::arg("detll"),
           py::arg("status"), py::arg("flip"), py::arg("threads"), py::arg("progress"),
           py::arg("exact"))
      .def("remap", &remap_image, py::arg("image"), py::arg("lp"), py::arg("fill"), py::arg("crs"),
           py::arg("extent"), py::arg("shape"), py::arg("window"), py::arg("method"),
           py::arg("instr"), py::arg("flip"), py::arg("threads"), py::arg("progress"),
           py::arg("exact"), py::arg("require_seen"))
      .def("lp_scan", &lp_scan, py::arg("to_scan"), py::arg("raw"), py::arg("a"), py::arg("b"),
           py::arg("x"), py::arg("y"), py::arg("instr"), py::arg("threads"))
      .def("_bench", &bench_hook, py::arg("kind"), py::arg("a"), py::arg("b"), py::arg("x"),
           py::arg("y"), py::arg("status"), py::arg("instr"), py::arg("flip"), py::arg("threads"));

  // ---- scan timelines
  py::register_exception<TimelineError>(m, "TimelineError", PyExc_ValueError);
  auto build = [](py::array words, const ScanTimeline &t, double epoch, std::int32_t imc,
                  const ScanReference &sref, unsigned threads) {
    const OaRecord rec = record_of(words);
    check_record(rec, "record");
    py::gil_scoped_release nogil;
    return TimelineNavigator::build(rec, t, epoch, imc, sref, threads);
  };
  py::class_<TimelineNavigator>(m, "Timeline")
      .def_static(
          "table",
          [build](py::array words, std::int32_t instrument, std::vector<double> first,
                  std::vector<double> times, double end, double epoch, std::int32_t imc,
                  const ScanReference &sref, unsigned threads) {
            if (first.size() != times.size())
              throw py::value_error("first_lines and times differ in length");
            std::vector<Swath> swaths(first.size());
            for (std::size_t k = 0; k < first.size(); ++k)
              swaths[k] = {first[k], times[k]};
            return build(words, ScanTimeline::table(instrument, std::move(swaths), end), epoch, imc,
                         sref, threads);
          },
          py::arg("words"), py::arg("instrument"), py::arg("first_lines"), py::arg("times"),
          py::arg("end_line"), py::arg("epoch"), py::arg("imc"), py::arg("scan_reference"),
          py::arg("threads"))
      .def_static(
          "constant_rate",
          [build](py::array words, std::int32_t instrument, double start, std::int32_t lines,
                  double period, double first, std::size_t swaths, double epoch, std::int32_t imc,
                  const ScanReference &sref, unsigned threads) {
            return build(
                words, ScanTimeline::constant_rate(instrument, start, lines, period, first, swaths),
                epoch, imc, sref, threads);
          },
          py::arg("words"), py::arg("instrument"), py::arg("start"), py::arg("lines"),
          py::arg("period"), py::arg("first"), py::arg("swaths"), py::arg("epoch"), py::arg("imc"),
          py::arg("scan_reference"), py::arg("threads"))
      .def_static(
          "parse",
          [build](py::array words, const std::string &text, const std::string &name, double epoch,
                  std::int32_t imc, const ScanReference &sref, unsigned threads) {
            return build(words, parse_timeline(text, name), epoch, imc, sref, threads);
          },
          py::arg("words"), py::arg("text"), py::arg("name"), py::arg("epoch"), py::arg("imc"),
          py::arg("scan_reference"), py::arg("threads"))
      .def_property_readonly("words",
                             [](const TimelineNavigator &T) { return words_of(T.record()); })
      .def_property_readonly("instrument", &TimelineNavigator::instrument)
      .def_property_readonly("swaths", &TimelineNavigator::swaths)
      .def_property_readonly("model_count", &TimelineNavigator::model_count)
      .def_property_readonly("epoch", &TimelineNavigator::epoch)
      .def_property_readonly("imc", &TimelineNavigator::imc)
      .def_property_readonly("scan_reference", &TimelineNavigator::scan_reference)
      .def_property_readonly("end_line",
                             [](const TimelineNavigator &T) { return T.timeline().end_line(); })
      .def_property_readonly("first_lines",
                             [](const TimelineNavigator &T) {
                               py::array_t<double> a(static_cast<py::ssize_t>(T.swaths()));
                               for (std::size_t k = 0; k < T.swaths(); ++k)
                                 a.mutable_data()[k] = T.timeline().swath(k).first_line;
                               return a;
                             })
      .def_property_readonly("times",
                             [](const TimelineNavigator &T) {
                               py::array_t<double> a(static_cast<py::ssize_t>(T.swaths()));
                               for (std::size_t k = 0; k < T.swaths(); ++k)
                                 a.mutable_data()[k] = T.timeline().swath(k).time;
                               return a;
                             })
      .def_property_readonly(
          "is_constant_rate",
          [](const TimelineNavigator &T) { return T.timeline().is_constant_rate(); })
      .def_property_readonly("rate_lines",
                             [](const TimelineNavigator &T) { return T.timeline().rate_lines(); })
      .def_property_readonly("rate_period",
                             [](const TimelineNavigator &T) { return T.timeline().rate_period(); })
      .def_property_readonly("description",
                             [](const TimelineNavigator &T) { return T.timeline().description(); })
      .def_property_readonly(
          "text", [](const TimelineNavigator &T) { return format_timeline(T.timeline()); })
      .def("swath_of",
           [](const TimelineNavigator &T, float line) {
             const std::size_t k = T.swath_of(line);
             return k == NO_SWATH ? std::int64_t{-1} : static_cast<std::int64_t>(k);
           })
      .def(
          "time_offsets",
          [](const TimelineNavigator &T, double time, std::int32_t flip, std::size_t pixels) {
            const Model single =
                Model::build(T.record(), time, T.epoch(), T.imc(), T.scan_reference());
            std::vector<SwathOffsets> r;
            {
              py::gil_scoped_release nogil;
              r = time_offsets(T, single, flip, pixels);
            }
            const auto n = static_cast<py::ssize_t>(r.size());
            py::array_t<std::int64_t> swath(n);
            py::array_t<double> first(n), time_(n), dl(n), dp(n);
            for (std::size_t k = 0; k < r.size(); ++k) {
              swath.mutable_data()[k] = static_cast<std::int64_t>(r[k].swath);
              first.mutable_data()[k] = r[k].first_line;
              time_.mutable_data()[k] = r[k].time;
              dl.mutable_data()[k] = r[k].line_offset;
              dp.mutable_data()[k] = r[k].pixel_offset;
            }
            py::dict d;
            d["swath"] = swath;
            d["first_line"] = first;
            d["time"] = time_;
            d["line_offset"] = dl;
            d["pixel_offset"] = dp;
            return d;
          },
          py::arg("time"), py::arg("flip"), py::arg("pixels"))
      .def("lp_to_ll", &lp_to_ll<TimelineNavigator>, py::arg("grid"), py::arg("line"),
           py::arg("pixel"), py::arg("lat"), py::arg("lon"), py::arg("status"), py::arg("instr"),
           py::arg("flip"), py::arg("threads"), py::arg("progress"), py::arg("exact"))
      .def("ll_to_lp", &timeline_ll_to_lp, py::arg("raw"), py::arg("lat"), py::arg("lon"),
           py::arg("a"), py::arg("b"), py::arg("status"), py::arg("swath"), py::arg("instr"),
           py::arg("flip"), py::arg("threads"), py::arg("progress"), py::arg("exact"))
      .def("remap", &timeline_remap, py::arg("image"), py::arg("lp"), py::arg("fill"),
           py::arg("crs"), py::arg("extent"), py::arg("shape"), py::arg("window"),
           py::arg("method"), py::arg("instr"), py::arg("flip"), py::arg("threads"),
           py::arg("progress"), py::arg("exact"), py::arg("require_seen"));

  bind_grid(m);
}
