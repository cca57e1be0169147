// geonav._geonav: the compiled part of the Python package. Navigation models,
// their bulk conversions on numpy arrays, and the record functions.
//
// The Python modules around it check the options, broadcast the shapes and
// choose the dtypes; the functions here take C-contiguous arrays of the final
// shape and dtype, inputs and outputs alike, and fill the outputs in place.
// Every conversion runs the library's bulk call on the model, with the GIL
// released for the whole of the work.
//
// Two kinds of output:
//   float32  the library's own values: radians, line and pixel numbers, and
//            the failure values 999999.0 / 99999.0, untouched;
//   float64  degrees (or widened line and pixel numbers), NaN where the
//            status is 1.
#include "bulk.h"
#include "model.h"
#include "numerics.h"
#include "record_io.h"
#include "units.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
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

// Degrees as the command-line tool converts them (units.h).
using geonav::degrees;
using geonav::radians;

// The largest latitude in radians: 90 degrees rounded to single.
const float POLE = radians(90.0);

constexpr float OFF_EARTH = 999999.0f; // LPOINT's failure value
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string shortest(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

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
  Finite,   // finite as a single, or NaN (NaN: no point)
  Latitude, // -90 to 90 degrees, -POLE to POLE rad, or NaN
};

// Single-precision scratch arrays of the float64 inputs and outputs, kept
// between calls: new memory costs a page fault and the kernel's zeroing of
// each page on every call, reused memory does not. The pool keeps at most
// four arrays of at most 16 M singles each (256 MB in all).
class Scratch {
public:
  Scratch() = default;
  explicit Scratch(std::size_t n) : n_(n) {
    std::lock_guard<std::mutex> guard(lock());
    auto &free = pool();
    for (auto it = free.begin(); it != free.end(); ++it)
      if (it->first >= n) {
        n_ = it->first;
        data_ = std::move(it->second);
        free.erase(it);
        return;
      }
    data_.reset(new float[n]);
  }
  Scratch(Scratch &&) = default;
  Scratch &operator=(Scratch &&) = default;
  ~Scratch() {
    if (!data_ || n_ > KEPT_SIZE)
      return;
    std::lock_guard<std::mutex> guard(lock());
    auto &free = pool();
    if (free.size() < KEPT)
      free.emplace_back(n_, std::move(data_));
  }
  float *data() { return data_.get(); }

private:
  static constexpr std::size_t KEPT = 4;
  static constexpr std::size_t KEPT_SIZE = std::size_t{16} << 20;
  static std::mutex &lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<std::size_t, std::unique_ptr<float[]>>> &pool() {
    static std::vector<std::pair<std::size_t, std::unique_ptr<float[]>>> free;
    return free;
  }
  std::size_t n_ = 0;
  std::unique_ptr<float[]> data_;
};

// The unit of a float64 input: plain numbers (line, pixel, radians), rounded
// to single, or degrees, turned into single radians.
enum class Unit { Plain, Degrees };

// One single-precision input of a bulk call: a float32 array used as it is,
// or a float64 array rounded to single (Unit::Plain) or turned from degrees
// into single radians (Unit::Degrees). prepare() runs without the GIL and
// notes the first bad element, judged by the value as given; check() reports
// it with the GIL held.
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
  }
  std::size_t size() const { return n_; }
  const float *data() const { return data_; }
  bool good() const { return bad_ == NONE; }

  void prepare(unsigned threads) {
    if (!wide_) {
      data_ = static_cast<const float *>(a_.data());
      scan(data_, threads);
      return;
    }
    const auto *in = static_cast<const double *>(a_.data());
    scan(in, threads);
    if (bad_ != NONE)
      return;
    float *out = scratch_.data();
    const bool deg = unit_ == Unit::Degrees;
    split(n_, threads, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i)
        out[i] = deg ? radians(in[i]) : static_cast<float>(in[i]);
    });
    data_ = out;
  }

  void check() const {
    if (bad_ == NONE)
      return;
    const double v = wide_ ? static_cast<const double *>(a_.data())[bad_]
                           : static_cast<const float *>(a_.data())[bad_];
    std::string msg = name_ + " at index " + position(a_, bad_) + " is " + shortest(v);
    if (range_ == Range::Latitude && !std::isinf(v))
      msg += unit_ == Unit::Degrees ? " degrees, outside -90 to 90"
                                    : " rad, outside -" + shortest(POLE) + " to " + shortest(POLE);
    else if (std::isinf(v))
      msg += ", not a finite number (NaN marks a missing point)";
    else
      msg += ", beyond the range of a single";
    throw py::value_error(msg);
  }

private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  template <class T> bool bad(T v) const {
    if (std::isnan(v))
      return false;
    if (range_ == Range::Latitude) {
      if (unit_ == Unit::Degrees)
        return !(std::fabs(v) <= 90.0);
      return !(std::fabs(static_cast<float>(v)) <= POLE);
    }
    if (unit_ == Unit::Degrees)
      return std::isinf(radians(v));
    return std::isinf(static_cast<float>(v));
  }
  template <class T> void scan(const T *p, unsigned threads) {
    std::atomic<std::size_t> first{NONE};
    split(n_, threads, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i)
        if (bad(p[i])) {
          std::size_t seen = first.load();
          while (i < seen && !first.compare_exchange_weak(seen, i)) {
          }
          return;
        }
    });
    bad_ = first.load();
  }

  py::array a_;
  std::string name_;
  Range range_;
  Unit unit_;
  bool wide_ = false;
  std::size_t n_ = 0;
  const float *data_ = nullptr;
  Scratch scratch_;
  std::size_t bad_ = NONE;
};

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

std::int32_t *status_of(py::array &a, std::size_t n) {
  if (!holds<std::int32_t>(a) || !a.writeable() || static_cast<std::size_t>(a.size()) != n)
    internal("status has the wrong dtype, layout or size");
  return static_cast<std::int32_t *>(a.mutable_data());
}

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

// The bulk options, with the Python progress callback behind them. The
// callback is called with the GIL held; the first exception it raises stops
// further calls and is raised again when the bulk call is done.
class Call {
public:
  Call(unsigned threads, py::object progress, bool exact) : progress_(std::move(progress)) {
    options_.threads = threads;
    options_.exact = exact;
    if (!progress_.is_none()) {
      options_.progress = &Call::report;
      options_.user = this;
    }
  }
  const BulkOptions &options() const { return options_; }
  unsigned threads() const { return options_.threads; }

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
    case BulkResult::NULL_ARRAY:
      break;
    }
    internal("an array without data");
  }

private:
  static void row_done(std::size_t first, std::size_t last, void *user) {
    const auto *self = static_cast<const Call *>(user);
    for (Output *out : self->wide_)
      out->widen(self->status_, first, last);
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
    }
  }

  BulkOptions options_;
  std::vector<Output *> wide_;
  const std::int32_t *status_ = nullptr;
  py::object progress_;
  std::optional<py::error_already_set> error_;
};

// ---- Conversions -------------------------------------------------------

// Prepares the inputs, then, when they are all good, runs the bulk call, which
// fills the wide outputs row by row, all without the GIL; then raises for a
// bad input or a failed call.
template <class Run>
void navigate(std::initializer_list<Input *> inputs, std::initializer_list<Output *> outputs,
              const std::int32_t *status, Call &call, const Run &run) {
  BulkResult r = BulkResult::OK;
  {
    py::gil_scoped_release nogil;
    bool good = true;
    for (Input *in : inputs) {
      in->prepare(call.threads());
      good = good && in->good();
    }
    if (good) {
      call.widen_rows(outputs, status);
      r = run();
    }
  }
  for (Input *in : inputs)
    in->check();
  call.finish(r);
}

// Line/pixel points, or the grid of their outer product, to
// latitude/longitude.
void lp_to_ll(const Model &M, bool grid, py::array line, py::array pixel, py::array lat,
              py::array lon, py::array status, std::int32_t instr, std::int32_t flip,
              unsigned threads, py::object progress, bool exact) {
  Input L(std::move(line), "line", Range::Finite, Unit::Plain);
  Input P(std::move(pixel), "pixel", Range::Finite, Unit::Plain);
  const std::size_t n = grid ? L.size() * P.size() : L.size();
  if (!grid && P.size() != n)
    internal("line and pixel differ in size");
  Output LAT(std::move(lat), "lat", n, Widen::Degrees);
  Output LON(std::move(lon), "lon", n, Widen::Degrees);
  std::int32_t *ISTAT = status_of(status, n);
  Call call(threads, std::move(progress), exact);
  navigate({&L, &P}, {&LAT, &LON}, ISTAT, call, [&] {
    return grid ? bulk_grid_lp_to_ll(M, instr, flip, L.size(), L.data(), P.size(), P.data(),
                                     LAT.target(), LON.target(), ISTAT, call.options())
                : bulk_lp_to_ll(M, instr, flip, n, L.data(), P.data(), LAT.target(), LON.target(),
                                ISTAT, call.options());
  });
}

// Latitude/longitude to line/pixel (to_scan false) or to scan angles.
void ll_to(const Model &M, bool to_scan, bool raw, py::array lat, py::array lon, py::array a,
           py::array b, py::array status, std::int32_t instr, std::int32_t flip, unsigned threads,
           py::object progress, bool exact) {
  Input LAT(std::move(lat), "latitude", Range::Latitude, raw ? Unit::Plain : Unit::Degrees);
  Input LON(std::move(lon), "longitude", Range::Finite, raw ? Unit::Plain : Unit::Degrees);
  const std::size_t n = LAT.size();
  if (LON.size() != n)
    internal("latitude and longitude differ in size");
  const Widen widen = to_scan ? Widen::Degrees : Widen::Plain;
  Output A(std::move(a), to_scan ? "nsang" : "line", n, widen);
  Output B(std::move(b), to_scan ? "ewang" : "pixel", n, widen);
  std::int32_t *ISTAT = status_of(status, n);
  Call call(threads, std::move(progress), exact);
  navigate({&LAT, &LON}, {&A, &B}, ISTAT, call, [&] {
    return to_scan ? bulk_ll_to_scan(M, instr, flip, n, LAT.data(), LON.data(), A.target(),
                                     B.target(), ISTAT, call.options())
                   : bulk_ll_to_lp(M, instr, flip, n, LAT.data(), LON.data(), A.target(),
                                   B.target(), ISTAT, call.options());
  });
}

// Scan angles to latitude/longitude.
void scan_to_ll(const Model &M, bool raw, py::array nsang, py::array ewang, py::array lat,
                py::array lon, py::array status, std::int32_t instr, std::int32_t flip,
                unsigned threads, py::object progress, bool exact) {
  Input NS(std::move(nsang), "nsang", Range::Finite, raw ? Unit::Plain : Unit::Degrees);
  Input EW(std::move(ewang), "ewang", Range::Finite, raw ? Unit::Plain : Unit::Degrees);
  const std::size_t n = NS.size();
  if (EW.size() != n)
    internal("nsang and ewang differ in size");
  Output LAT(std::move(lat), "lat", n, Widen::Degrees);
  Output LON(std::move(lon), "lon", n, Widen::Degrees);
  std::int32_t *ISTAT = status_of(status, n);
  Call call(threads, std::move(progress), exact);
  navigate({&NS, &EW}, {&LAT, &LON}, ISTAT, call, [&] {
    return bulk_scan_to_ll(M, instr, flip, n, NS.data(), EW.data(), LAT.target(), LON.target(),
                           ISTAT, call.options());
  });
}

// Detector positions to the latitude/longitude of the four detectors.
// detll holds 8 values per position (latitudes of detectors 1-4, then their
// longitudes), status 4 (one per detector: 1 when its line of sight misses
// the earth, which SNDELOC reports as 999999.0 in both).
void detectors(const Model &M, py::array icx, py::array incx, py::array icy, py::array incy,
               py::array svx, py::array svy, py::object doff, py::array detll, py::array status,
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
  std::int32_t *ISTAT = status_of(status, 4 * n);
  const auto *ICX = static_cast<const std::int32_t *>(icx.data());
  const auto *INCX = static_cast<const std::int32_t *>(incx.data());
  const auto *ICY = static_cast<const std::int32_t *>(icy.data());
  const auto *INCY = static_cast<const std::int32_t *>(incy.data());
  Call call(threads, std::move(progress), exact);
  std::vector<std::int32_t> wide_status; // one per value, for the wide output
  BulkResult r = BulkResult::OK;
  {
    py::gil_scoped_release nogil;
    SVX.prepare(call.threads());
    SVY.prepare(call.threads());
    if (DOFF)
      DOFF->prepare(call.threads());
    if (SVX.good() && SVY.good() && (!DOFF || DOFF->good())) {
      r = bulk_detectors(M, flip, n, ICX, INCX, ICY, INCY, SVX.data(), SVY.data(),
                         DOFF ? DOFF->data() : nullptr, DETLL.target(), call.options());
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

// The bulk call alone on preallocated float32 buffers, for the benchmark
// that measures what the Python layer adds to it.
void grid_hook(const Model &M, py::array line, py::array pixel, py::array lat, py::array lon,
               py::array status, std::int32_t instr, std::int32_t flip, unsigned threads) {
  if (!holds<float>(line) || !holds<float>(pixel) || !holds<float>(lat) || !holds<float>(lon))
    internal("the benchmark hook takes float32 arrays");
  const auto nl = static_cast<std::size_t>(line.size());
  const auto np = static_cast<std::size_t>(pixel.size());
  if (static_cast<std::size_t>(lat.size()) != nl * np ||
      static_cast<std::size_t>(lon.size()) != nl * np)
    internal("the benchmark hook's outputs differ in size");
  std::int32_t *ISTAT = status_of(status, nl * np);
  BulkOptions options;
  options.threads = threads;
  BulkResult r;
  {
    py::gil_scoped_release nogil;
    r = bulk_grid_lp_to_ll(M, instr, flip, nl, static_cast<const float *>(line.data()), np,
                           static_cast<const float *>(pixel.data()),
                           static_cast<float *>(lat.mutable_data()),
                           static_cast<float *>(lon.mutable_data()), ISTAT, options);
  }
  if (r != BulkResult::OK)
    internal("the benchmark hook's bulk call failed");
}

// ---- Records -------------------------------------------------------------

RecordFormat format_of(const std::string &s) {
  if (s == "auto")
    return RecordFormat::Auto;
  if (s == "binary")
    return RecordFormat::Binary;
  if (s == "text")
    return RecordFormat::Text;
  throw py::value_error("format must be 'auto', 'binary' or 'text', not '" + s + "'");
}

ByteOrder order_of(const std::string &s) {
  if (s == "auto")
    return ByteOrder::Auto;
  if (s == "native")
    return ByteOrder::Native;
  if (s == "big")
    return ByteOrder::Big;
  if (s == "little")
    return ByteOrder::Little;
  throw py::value_error("byte_order must be 'auto', 'native', 'big' or 'little', not '" + s + "'");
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

} // namespace

// grid_binding.cpp
void bind_grid(py::module_ &m);

PYBIND11_MODULE(_geonav, m) {
  m.doc() = "The compiled part of geonav; use the package geonav.";

  static py::exception<RecordError> record_error(m, "RecordError", PyExc_ValueError);
  record_error.doc() = "A record that cannot be used: the message names the source and the word "
                       "or line at fault.";
  py::register_exception<ModelError>(m, "ModelError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p)
        std::rethrow_exception(p);
    } catch (const RecordError &e) {
      record_error(e.what());
    }
  });

  m.attr("BULK_ROW_POINTS") = BULK_ROW_POINTS;
  m.attr("OA_WORDS") = OaRecord::WORDS;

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
          throw py::value_error("byte_order must be 'native', 'big' or 'little' for writing");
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
      .def("lp_to_ll", &lp_to_ll, py::arg("grid"), py::arg("line"), py::arg("pixel"),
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
      .def("_bench_grid_lp_to_ll", &grid_hook, py::arg("line"), py::arg("pixel"), py::arg("lat"),
           py::arg("lon"), py::arg("status"), py::arg("instr"), py::arg("flip"),
           py::arg("threads"));

  bind_grid(m);
}
