// The subcommands of the geonav tool: the model report and the three point
// streams. Input is read in chunks of at most CHUNK_LINES lines, navigated
// together (by the bulk calls, over worker threads), and written out in input
// order before the next chunk is read, so that memory stays bounded whatever
// the length of the stream. A chunk also ends when no more input is waiting,
// so that an interactive or slow input gets each answer at once.
//
// The worker threads live for the whole stream: they are started for the
// first chunk large enough to be worth sharing and then wait for the next
// one. A chunk of fewer than PARALLEL_POINTS points (an interactive input,
// the tail of a file) is navigated in the reading thread alone, as a thread
// woken for it would cost more than it saves; a larger one is cut into
// pieces of BULK_ROW_POINTS points that the reading thread and the workers
// claim one at a time, so that a worker the system is slow to run takes
// fewer of them.
#include "commands.h"

#include "bulk.h"
#include "columns.h"
#include "constants.h"
#include "edge.h"
#include "geonav.h"
#include "model.h"
#include "record_io.h"
#include "time_offsets.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace geonav::cli {

namespace {

// 16 rows of the bulk calls, so that up to 16 threads share a chunk.
constexpr std::size_t CHUNK_LINES = 16 * BULK_ROW_POINTS;
constexpr std::size_t CHUNK_BYTES = 1 << 20;
constexpr std::size_t OUTPUT_FLUSH = 1 << 16;
// Lines that cannot be read are reported one by one up to this many; the
// rest only by their count at the end.
constexpr std::size_t MAX_LINE_MESSAGES = 20;
// The smallest chunk shared among threads: eight pieces.
constexpr std::size_t PARALLEL_POINTS = 8 * BULK_ROW_POINTS;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Quotes a column for a message.
std::string quoted(std::string_view column) {
  std::string s(1, '\'');
  s.append(column);
  s += '\'';
  return s;
}

std::string not_a_number(std::string_view column) { return quoted(column) + " is not a number"; }

// The data columns of a line: `count` of them, and the extra text after
// them; or the reason the line has fewer.
bool columns_of(std::string_view line, std::vector<std::string_view> &columns, std::size_t count,
                const char *layout, std::string_view &extra, std::string &reason) {
  if (!leading_columns(line, count, columns, reason))
    return false;
  if (columns.size() < count) {
    reason = "expected " + std::string(layout) + ", found " + std::to_string(columns.size()) +
             (columns.size() == 1 ? " column" : " columns");
    return false;
  }
  return text_after(line, columns.back(), extra, reason);
}

// The input files of a stream one after the other, or standard input. A file
// that cannot be opened or read is reported, and the stream goes on with the
// next one; the stream's status is then 2.
class Inputs {
public:
  explicit Inputs(const std::vector<std::string> &paths) : paths_(paths) {
    if (paths_.empty())
      paths_.push_back("-");
  }
  ~Inputs() { close_current(); }
  Inputs(const Inputs &) = delete;
  Inputs &operator=(const Inputs &) = delete;

  // Appends the next line to `text`; false at the end of the last input.
  bool append_next(std::string &text, bool &too_long) {
    for (;;) {
      if (!reader_ && !open_next())
        return false;
      try {
        if (reader_->append_next(text, too_long)) {
          ++line_number_;
          return true;
        }
      } catch (const std::system_error &e) {
        std::fprintf(stderr, "geonav: %s\n", e.what());
        status_ = 2;
      }
      close_current();
    }
  }
  // True when the next line can be had without waiting.
  bool waiting() { return !reader_ || reader_->waiting(); }
  // Where the latest line came from, for a message: "input line 7" or
  // "points.txt:7".
  std::string where() const {
    return name_ == "-" ? "input line " + std::to_string(line_number_)
                        : name_ + ":" + std::to_string(line_number_);
  }
  int status() const { return status_; }

private:
  bool open_next() {
    while (next_ < paths_.size()) {
      name_ = paths_[next_++];
      line_number_ = 0;
      if (name_ == "-") {
        fd_ = STDIN_FILENO;
        reader_ = std::make_unique<LineReader>(fd_);
        return true;
      }
      fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ >= 0) {
        reader_ = std::make_unique<LineReader>(fd_, name_);
        return true;
      }
      std::fprintf(stderr, "geonav: %s: cannot open: %s\n", name_.c_str(), std::strerror(errno));
      status_ = 2;
    }
    return false;
  }
  void close_current() {
    reader_.reset();
    if (fd_ > STDIN_FILENO)
      ::close(fd_);
    fd_ = -1;
  }

  std::vector<std::string> paths_;
  std::size_t next_ = 0;
  std::string name_;
  int fd_ = -1;
  std::unique_ptr<LineReader> reader_;
  std::size_t line_number_ = 0;
  int status_ = 0;
};

// Worker threads that live as long as the stream. One piece of work is
// outstanding at a time: start() hands it to the helpers, which claim its
// pieces of BULK_ROW_POINTS points one by one while the calling thread goes
// on with other things; finish() does in the calling thread the pieces that
// no helper has claimed yet and waits for those that are claimed. A helper
// the system is slow to run therefore delays at most the piece it holds.
class WorkerPool {
public:
  // THREADS counts the calling thread; 0 is one per core.
  explicit WorkerPool(unsigned threads) : threads_(bulk_thread_count(threads, SIZE_MAX)) {}
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : helpers_)
      t.join();
  }
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Starts work(first, count) over pieces that cover [FIRST, FIRST + N).
  // WORK must not throw and must live until finish() returns.
  template <class Work> void start(std::size_t first, std::size_t N, const Work &work) {
    first_ = first;
    N_ = N;
    call_ = [](const void *w, std::size_t f, std::size_t count) {
      (*static_cast<const Work *>(w))(f, count);
    };
    work_ = &work;
    next_.store(0, std::memory_order_relaxed);
    const std::size_t pieces = (N + BULK_ROW_POINTS - 1) / BULK_ROW_POINTS;
    // Helpers only for work that is worth a thread's wake-up: one for every
    // PIECES_PER_HELPER pieces.
    const unsigned wanted = N < PARALLEL_POINTS ? 0u
                                                : static_cast<unsigned>(std::min<std::size_t>(
                                                      threads_ - 1, pieces / PIECES_PER_HELPER));
    if (wanted == 0)
      return;
    start_helpers();
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_ = true;
      wanted_ = wanted;
      joined_ = 0;
      ++generation_;
    }
    for (unsigned i = 0; i < wanted; ++i)
      wake_.notify_one();
  }

  // Completes the work that start() began.
  void finish() {
    work_all();
    {
      std::lock_guard<std::mutex> guard(lock_);
      pending_ = false;
    }
    // A helper still at work holds at most one piece, some tens of
    // microseconds: wait for it awake, as a thread that sleeps may wait much
    // longer for a core when the machine is busy, then asleep.
    for (int spin = 0; spin < SPINS && active_.load(std::memory_order_acquire) != 0; ++spin)
      pause();
    std::unique_lock<std::mutex> held(lock_);
    finished_.wait(held, [this] { return active_.load(std::memory_order_relaxed) == 0; });
  }

private:
  static constexpr std::size_t PIECES_PER_HELPER = 8;
  static constexpr int SPINS = 1 << 16;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  void work_all() {
    for (std::size_t p;
         (p = next_.fetch_add(1, std::memory_order_relaxed)) * BULK_ROW_POINTS < N_;) {
      const std::size_t at = p * BULK_ROW_POINTS;
      call_(work_, first_ + at, std::min(BULK_ROW_POINTS, N_ - at));
    }
  }

  void start_helpers() {
    if (!helpers_.empty())
      return;
    try {
      for (unsigned i = 1; i < threads_; ++i)
        helpers_.emplace_back([this] { serve(); });
    } catch (const std::system_error &) {
      // Fewer helpers; the calling thread still does every piece left.
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      wake_.wait(held, [&] { return stop_ || (pending_ && generation_ != seen); });
      if (stop_)
        return;
      seen = generation_;
      if (joined_ == wanted_)
        continue;
      ++joined_;
      active_.fetch_add(1, std::memory_order_relaxed);
      held.unlock();
      work_all();
      held.lock();
      if (active_.fetch_sub(1, std::memory_order_release) == 1)
        finished_.notify_all();
    }
  }

  const unsigned threads_;
  std::vector<std::thread> helpers_;
  // The outstanding work; written by start() while no helper holds it.
  std::size_t first_ = 0, N_ = 0;
  void (*call_)(const void *, std::size_t, std::size_t) = nullptr;
  const void *work_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::mutex lock_;
  std::condition_variable wake_, finished_;
  bool pending_ = false;
  unsigned wanted_ = 0, joined_ = 0;
  std::atomic<unsigned> active_{0}; // changed under lock_
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

// A bulk call's outcome from the pieces of a chunk: the first failure.
class BulkOutcome {
public:
  void record(BulkResult r) {
    if (r != BulkResult::OK)
      failed_.store(static_cast<int>(r), std::memory_order_relaxed);
  }
  void check() const {
    const int r = failed_.load();
    if (r != 0)
      throw std::logic_error("bulk navigation refused its arguments (" + std::to_string(r) + ")");
  }

private:
  std::atomic<int> failed_{0};
};

// Streams the inputs to `out` chunk by chunk. The point arrays hold two
// chunks, in slots of CHUNK_LINES points: while the pool navigates one, the
// next is read into the other. For each data line `parse(line, k, extra,
// reason)` stores point k and the extra text after its columns, or explains
// why it cannot; `navigate(first, count)` computes points first to
// first + count - 1 (in any thread, recording failures in `outcome`);
// `write(k, text)` appends the result of point k.
//
// The next chunk is read ahead only while input is waiting: a chunk that
// ended because no more was (an interactive input) is answered before the
// stream waits for more.
template <class Parse, class Navigate, class Write>
int stream(const std::vector<std::string> &paths, Output &out, WorkerPool &pool,
           BulkOutcome &outcome, Parse parse, Navigate navigate, Write write) {
  enum class Kind : unsigned char { PassThrough, Bad, Point };
  struct Chunk {
    // The chunk's lines, one after the other in one buffer: it holds less
    // than CHUNK_BYTES plus one line, however long the lines of earlier
    // chunks were.
    std::string text;
    std::vector<std::size_t> starts = std::vector<std::size_t>(CHUNK_LINES + 1);
    // Where the extra text of a point's line begins and ends in `text`.
    std::vector<std::pair<std::size_t, std::size_t>> extras =
        std::vector<std::pair<std::size_t, std::size_t>>(CHUNK_LINES);
    std::vector<Kind> kinds = std::vector<Kind>(CHUNK_LINES);
    std::size_t count = 0, points = 0;
    bool idle = false; // it ended because no more input was waiting
  };
  Inputs inputs(paths);
  Chunk chunks[2];
  for (Chunk &c : chunks)
    c.text.reserve(CHUNK_BYTES + LineReader::MAX_LINE);
  int status = 0;
  std::size_t bad_lines = 0;
  bool more = true;
  std::string reason;

  // Reads the next chunk into slot S; false when there was nothing left.
  auto read = [&](int slot) {
    Chunk &c = chunks[slot];
    const std::size_t base = slot * CHUNK_LINES;
    c.count = c.points = 0;
    c.idle = false;
    c.text.clear();
    while (c.count < CHUNK_LINES && c.text.size() < CHUNK_BYTES) {
      if (c.count > 0 && !inputs.waiting()) {
        c.idle = true;
        break;
      }
      bool too_long = false;
      c.starts[c.count] = c.text.size();
      if (!inputs.append_next(c.text, too_long)) {
        more = false;
        break;
      }
      const std::string_view line = std::string_view(c.text).substr(c.starts[c.count]);
      std::string_view extra;
      Kind kind = Kind::Point;
      if (too_long) {
        reason = "line longer than " + std::to_string(LineReader::MAX_LINE) + " bytes";
        kind = Kind::Bad;
      } else if (is_pass_through(line)) {
        kind = Kind::PassThrough;
      } else if (!parse(line, base + c.points, extra, reason)) {
        kind = Kind::Bad;
      }
      if (kind == Kind::Bad) {
        if (++bad_lines <= MAX_LINE_MESSAGES)
          std::fprintf(stderr, "geonav: %s: %s\n", inputs.where().c_str(), reason.c_str());
        status = 1;
      }
      if (kind == Kind::Point) {
        const std::size_t at = extra.empty() ? 0 : extra.data() - c.text.data();
        c.extras[c.count] = {at, at + extra.size()};
        ++c.points;
      }
      c.kinds[c.count] = kind;
      ++c.count;
    }
    c.starts[c.count] = c.text.size();
    return c.count > 0;
  };

  // Writes out the navigated chunk in slot S.
  auto emit = [&](int slot) {
    const Chunk &c = chunks[slot];
    std::size_t k = slot * CHUNK_LINES;
    for (std::size_t i = 0; i < c.count; ++i) {
      std::string &result = out.buffer();
      switch (c.kinds[i]) {
      case Kind::PassThrough:
        result.append(c.text, c.starts[i], c.starts[i + 1] - c.starts[i]);
        break;
      case Kind::Bad:
        result += "error";
        break;
      case Kind::Point:
        write(k++, result);
        result.append(c.text, c.extras[i].first, c.extras[i].second - c.extras[i].first);
        break;
      }
      result += '\n';
      out.flush(OUTPUT_FLUSH);
    }
    if (c.idle)
      out.flush();
  };

  int slot = 0;
  bool ready = read(slot); // a chunk read and not yet navigated
  while (ready) {
    pool.start(slot * CHUNK_LINES, chunks[slot].points, navigate);
    // Read ahead while the pool navigates, if input is waiting.
    const bool ahead = more && !chunks[slot].idle && inputs.waiting() && read(1 - slot);
    pool.finish();
    outcome.check();
    emit(slot);
    slot = 1 - slot;
    ready = ahead || (more && read(slot));
  }
  if (bad_lines > MAX_LINE_MESSAGES)
    std::fprintf(stderr, "geonav: %zu lines could not be read; the first %zu are shown above\n",
                 bad_lines, MAX_LINE_MESSAGES);
  return std::max(status, inputs.status());
}

// The pieces' bulk calls run in the pool's threads, one thread each.
BulkOptions piece_options(const Options &o) {
  BulkOptions b = bulk_options(o);
  b.threads = 1;
  return b;
}

void append_column(std::string &text, double value, int decimals, bool first = false) {
  if (!first)
    text += ' ';
  append_fixed(text, value, decimals);
}

} // namespace

void Output::flush(std::size_t threshold) {
  if (buffer_.size() <= threshold)
    return;
  const char *p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EPIPE) {
      // The reader has gone away. SIGPIPE was ignored or blocked, or the
      // write would have ended the process already; end it the same way.
      std::signal(SIGPIPE, SIG_DFL);
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
      std::raise(SIGPIPE);
      _exit(128 + SIGPIPE);
    }
    if (n < 0)
      throw OutputError(std::string("cannot write standard output: ") + std::strerror(errno));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void run_model(const Options &o, const Model &m, Output &out) {
  std::string &text = out.buffer();
  auto put_double = [&](double v) {
    text += ' ';
    if (o.decimals_given)
      append_fixed(text, v, o.decimals);
    else
      append_shortest(text, v);
  };
  auto put_single = [&](float v) {
    text += ' ';
    if (o.decimals_given)
      append_fixed(text, v, o.decimals);
    else
      append_shortest(text, v);
  };
  const ElComm &E = m.el();
  text += "time";
  put_double(o.time);
  text += "\nepoch";
  put_double(o.epoch);
  text += "\nimc " + std::to_string(o.imc);
  text += "\nsatpos";
  for (int i = 1; i <= 3; ++i)
    put_double(E.SATPOS(i));
  text += "\nsublat";
  put_double(degrees(m.sublat()));
  text += "\nsublon";
  put_double(degrees(m.sublon()));
  text += "\nroll";
  put_single(E.ROLLANG);
  text += "\npitch";
  put_single(E.PITCHANG);
  text += "\nyaw";
  put_single(E.YAWANG);
  text += "\nrollmis";
  put_single(E.ROLLMIS);
  text += "\npitchmis";
  put_single(E.PITCHMIS);
  for (int i = 1; i <= 3; ++i) {
    text += "\ninstmat" + std::to_string(i);
    for (int j = 1; j <= 3; ++j)
      put_double(E.INSTMAT(i, j));
  }
  text += '\n';
}

int run_to_latlon(const Options &o, const Model &m, Output &out, const TimelineNavigator *tl) {
  const std::int32_t INSTR = o.instrument;
  const std::int32_t IFLIP = o.flip;
  constexpr std::size_t SLOTS = 2 * CHUNK_LINES;
  std::vector<float> line(SLOTS), pixel(SLOTS), lat(SLOTS), lon(SLOTS);
  std::vector<std::int32_t> istat(SLOTS);
  std::vector<unsigned char> unknown(SLOTS); // given as nan
  std::vector<std::string_view> columns;

  auto parse = [&](std::string_view text, std::size_t k, std::string_view &extra,
                   std::string &reason) {
    if (!columns_of(text, columns, 2, "2 columns, line and pixel", extra, reason))
      return false;
    auto l = parse_float(columns[0]);
    auto p = parse_float(columns[1]);
    // A point the tool itself could not place, fed back: not located.
    const bool nan_l = !l && is_nan(columns[0]), nan_p = !p && is_nan(columns[1]);
    if ((!l && !nan_l) || (!p && !nan_p)) {
      reason = not_a_number(!l && !nan_l ? columns[0] : columns[1]);
      return false;
    }
    unknown[k] = nan_l || nan_p;
    line[k] = l.value_or(0.0f);
    pixel[k] = p.value_or(0.0f);
    return true;
  };
  const BulkOptions bulk = piece_options(o);
  WorkerPool pool(o.threads);
  BulkOutcome outcome;
  auto navigate = [&](std::size_t k, std::size_t count) {
    if (tl != nullptr)
      outcome.record(bulk_lp_to_ll(*tl, INSTR, IFLIP, count, line.data() + k, pixel.data() + k,
                                   lat.data() + k, lon.data() + k, istat.data() + k, bulk));
    else
      outcome.record(bulk_lp_to_ll(m, INSTR, IFLIP, count, line.data() + k, pixel.data() + k,
                                   lat.data() + k, lon.data() + k, istat.data() + k, bulk));
  };
  auto write = [&](std::size_t k, std::string &text) {
    bool located = istat[k] == 0 && !unknown[k];
    append_column(text, located ? degrees(lat[k]) : NaN, o.decimals, true);
    append_column(text, located ? degrees(lon[k]) : NaN, o.decimals);
    text += located ? " 0" : " 1";
  };
  return stream(o.inputs, out, pool, outcome, parse, navigate, write);
}

int run_to_pixel(const Options &o, const Model &m, Output &out, const TimelineNavigator *tl) {
  const std::int32_t INSTR = o.instrument;
  const std::int32_t IFLIP = o.flip;
  constexpr std::size_t SLOTS = 2 * CHUNK_LINES;
  std::vector<float> lat(SLOTS), lon(SLOTS), nsang(SLOTS), ewang(SLOTS), line(SLOTS), pixel(SLOTS);
  std::vector<std::int32_t> istat(SLOTS);
  std::vector<unsigned char> unknown(SLOTS); // given as nan
  std::vector<std::string_view> columns;

  auto parse = [&](std::string_view text, std::size_t k, std::string_view &extra,
                   std::string &reason) {
    if (!columns_of(text, columns, 2, "2 columns, latitude and longitude", extra, reason))
      return false;
    auto la = parse_double(columns[0]);
    auto lo = parse_double(columns[1]);
    // A point the tool itself could not place, fed back: not seen.
    const bool nan_la = !la && is_nan(columns[0]), nan_lo = !lo && is_nan(columns[1]);
    if ((!la && !nan_la) || (!lo && !nan_lo)) {
      reason = not_a_number(!la && !nan_la ? columns[0] : columns[1]);
      return false;
    }
    unknown[k] = nan_la || nan_lo;
    if (unknown[k]) {
      lat[k] = lon[k] = 0.0f;
      return true;
    }
    if (!latitude_in_range(*la)) {
      reason = latitude_error(columns[0]);
      return false;
    }
    if (!longitude_in_range(*lo)) {
      reason = longitude_error(columns[1]);
      return false;
    }
    lat[k] = radians(*la);
    lon[k] = longitude_radians(*lo);
    return true;
  };
  const BulkOptions bulk = piece_options(o);
  WorkerPool pool(o.threads);
  BulkOutcome outcome;
  auto navigate = [&](std::size_t first, std::size_t count) {
    if (tl != nullptr && !o.angles) {
      outcome.record(bulk_ll_to_lp(*tl, INSTR, IFLIP, count, lat.data() + first, lon.data() + first,
                                   line.data() + first, pixel.data() + first, istat.data() + first,
                                   bulk));
      return;
    }
    if (tl != nullptr) {
      // The swath of each point, then its model's chain for the angles.
      for (std::size_t k = first; k < first + count; ++k) {
        const TimelinePoint p = tl->locate(INSTR, IFLIP, lat[k], lon[k]);
        istat[k] = p.ISTAT;
        if (timeline_seen(p.ISTAT)) {
          std::int32_t s;
          tl->swath_model(p.swath).ll_to_lp(INSTR, IFLIP, lat[k], lon[k], line[k], pixel[k], s,
                                            nsang[k], ewang[k]);
        }
      }
      return;
    }
    if (!o.angles) {
      outcome.record(bulk_ll_to_lp(m, INSTR, IFLIP, count, lat.data() + first, lon.data() + first,
                                   line.data() + first, pixel.data() + first, istat.data() + first,
                                   bulk));
      return;
    }
    // The bulk call keeps no scan angles: the same chain point by point.
    for (std::size_t k = first; k < first + count; ++k)
      m.ll_to_lp(INSTR, IFLIP, lat[k], lon[k], line[k], pixel[k], istat[k], nsang[k], ewang[k]);
  };
  auto write = [&](std::size_t k, std::string &text) {
    // on a timeline, status 2 (seen by two swaths) has a line and pixel too
    bool visible = !unknown[k] && (tl != nullptr ? timeline_seen(istat[k]) : istat[k] == 0);
    append_column(text, visible ? line[k] : NaN, o.decimals, true);
    append_column(text, visible ? pixel[k] : NaN, o.decimals);
    if (o.angles) {
      append_column(text, visible ? degrees(nsang[k]) : NaN, o.decimals);
      append_column(text, visible ? degrees(ewang[k]) : NaN, o.decimals);
      text += tl != nullptr ? " " + std::to_string(istat[k]) : visible ? " 0" : " 1";
    }
  };
  return stream(o.inputs, out, pool, outcome, parse, navigate, write);
}

int run_detectors(const Options &o, const Model &m, Output &out) {
  static_assert(sizeof(Mat42) == 8 * sizeof(float), "the bulk call reads DOFF as 8 singles");
  const std::int32_t IFLIP = o.flip;
  constexpr std::size_t SLOTS = 2 * CHUNK_LINES;
  std::vector<std::int32_t> icx(SLOTS), incx(SLOTS), icy(SLOTS), incy(SLOTS);
  std::vector<float> svx(SLOTS), svy(SLOTS);
  std::vector<Mat42> doff(SLOTS), detll(SLOTS);
  std::vector<std::string_view> columns;

  auto parse = [&](std::string_view text, std::size_t k, std::string_view &extra,
                   std::string &reason) {
    const char *layout = "ICX INCX ICY INCY SVX SVY and optionally 8 offsets";
    if (!leading_columns(text, 14, columns, reason))
      return false;
    if (columns.size() < 6) {
      reason = "expected " + std::string(layout) + ", found " + std::to_string(columns.size()) +
               (columns.size() == 1 ? " column" : " columns");
      return false;
    }
    // Offsets are numbers; the extra columns begin with the first column
    // after the six that is not one.
    std::size_t numbers = 6;
    while (numbers < columns.size() && parse_double(columns[numbers]))
      ++numbers;
    if (numbers != 6 && numbers != 14) {
      reason = "expected 6 columns, or 14 with the detector offsets, found " +
               std::to_string(numbers) + " columns";
      return false;
    }
    if (!text_after(text, columns[numbers - 1], extra, reason))
      return false;
    std::int32_t *counts[4] = {&icx[k], &incx[k], &icy[k], &incy[k]};
    for (int c = 0; c < 4; ++c) {
      auto v = parse_int(columns[c]);
      if (!v) {
        reason = quoted(columns[c]) + " is not a 32-bit integer count";
        return false;
      }
      *counts[c] = *v;
    }
    float reals[10] = {};
    for (std::size_t c = 4; c < numbers; ++c) {
      auto v = parse_float(columns[c]);
      if (!v) {
        reason = not_a_number(columns[c]);
        return false;
      }
      reals[c - 4] = *v;
    }
    svx[k] = reals[0];
    svy[k] = reals[1];
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 4; ++i)
        doff[k](i, j) = reals[2 + (j - 1) * 4 + (i - 1)];
    return true;
  };
  const BulkOptions bulk = piece_options(o);
  WorkerPool pool(o.threads);
  BulkOutcome outcome;
  auto navigate = [&](std::size_t k, std::size_t count) {
    outcome.record(bulk_detectors(m, IFLIP, count, icx.data() + k, incx.data() + k, icy.data() + k,
                                  incy.data() + k, svx.data() + k, svy.data() + k, doff[k].v,
                                  detll[k].v, bulk));
  };
  auto write = [&](std::size_t k, std::string &text) {
    const Mat42 &DETLL = detll[k];
    for (int i = 1; i <= 4; ++i) {
      bool located = !(DETLL(i, 1) == OFF_EARTH && DETLL(i, 2) == OFF_EARTH);
      append_column(text, located ? degrees(DETLL(i, 1)) : NaN, o.decimals, i == 1);
      append_column(text, located ? degrees(DETLL(i, 2)) : NaN, o.decimals);
      text += located ? " 0" : " 1";
    }
  };
  return stream(o.inputs, out, pool, outcome, parse, navigate, write);
}

int run_record(const Options &o, const OaRecord &rec) {
  const bool binary = o.write_format == RecordFormat::Binary;
  if (binary && ::isatty(STDOUT_FILENO) == 1) {
    std::fprintf(stderr, "geonav: a binary record is not written to a terminal; redirect standard "
                         "output to a file\n");
    return 2;
  }
  Output out(STDOUT_FILENO);
  out.buffer() = binary ? format_binary_record(rec, o.write_byte_order) : format_text_record(rec);
  try {
    out.flush();
  } catch (const OutputError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  }
  return 0;
}

namespace {

std::string shortest_double(double x) {
  std::string s;
  append_shortest(s, x);
  return s;
}

} // namespace

int run_time_offsets(const Options &o, const Model &m, const TimelineNavigator &tl, Output &out) {
  const std::vector<SwathOffsets> offsets = time_offsets(tl, m, o.flip, 61, o.threads);
  std::string &text = out.buffer();
  text += "# offsets of navigation at the single time " + shortest_double(m.parameters()->time) +
          " min against " + tl.timeline().description() + "\n";
  text += "# first_line scan_time line_offset pixel_offset\n";
  const SwathOffsets *most_line = nullptr, *most_pixel = nullptr;
  for (const SwathOffsets &s : offsets) {
    text += shortest_double(s.first_line) + " " + shortest_double(s.time);
    append_column(text, s.line_offset, o.decimals);
    append_column(text, s.pixel_offset, o.decimals);
    text += '\n';
    if (s.points > 0 && (!most_line || s.line_offset > most_line->line_offset))
      most_line = &s;
    if (s.points > 0 && (!most_pixel || s.pixel_offset > most_pixel->pixel_offset))
      most_pixel = &s;
    out.flush(1 << 16);
  }
  if (most_line && most_pixel) {
    text += "# largest: " + shortest_double(most_line->line_offset) + " lines (swath from line " +
            shortest_double(most_line->first_line) + ", time " + shortest_double(most_line->time) +
            "), " + shortest_double(most_pixel->pixel_offset) + " pixels (swath from line " +
            shortest_double(most_pixel->first_line) + ", time " +
            shortest_double(most_pixel->time) + ")\n";
  } else {
    text += "# no swath sees the earth\n";
  }
  return 0;
}

ScanTimeline scan_timeline(const Options &o) {
  if (!o.line_times_path.empty()) {
    ScanTimeline t = read_timeline(o.line_times_path);
    if (t.instrument() != o.instrument)
      throw TimelineError(o.line_times_path + ": the timeline is of instrument " +
                          std::to_string(t.instrument()) + ", the lines asked for of instrument " +
                          std::to_string(o.instrument) + " (--instrument)");
    return t;
  }
  std::size_t swaths = o.swaths;
  if (swaths == 0) {
    // up to the end of the scan range
    const double rest = scan_lines(o.instrument).last + 1.0 - o.first_line;
    swaths = rest > 0 ? static_cast<std::size_t>(std::ceil(rest / o.swath_lines)) : 1;
  }
  return ScanTimeline::constant_rate(o.instrument, *o.scan_start, o.swath_lines, o.swath_period,
                                     o.first_line, swaths);
}

int run_tool(const Options &o) {
  OaRecord rec{};
  try {
    rec = o.builtin_record ? sample_record()
                           : read_record(o.record_path, o.record_format, o.byte_order);
  } catch (const RecordError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  }
  if (o.command == Command::Record)
    return run_record(o, rec);
  std::optional<Model> model;
  std::optional<TimelineNavigator> timeline;
  try {
    std::optional<ScanTimeline> scan;
    if (o.has_timeline())
      scan.emplace(scan_timeline(o));
    // with a timeline and no --time, the single model has the first swath's time
    const double T = std::isnan(o.time) && scan ? scan->swath(0).time : o.time;
    model = Model::build(rec, T, o.epoch, o.imc, o.scan_reference);
    if (scan)
      timeline.emplace(
          TimelineNavigator::build(rec, *scan, o.epoch, o.imc, o.scan_reference, o.threads));
  } catch (const TimelineError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  } catch (const ModelError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  }
  const Model &m = *model;
  const TimelineNavigator *tl = timeline ? &*timeline : nullptr;

  int status = 0;
  Output out(STDOUT_FILENO);
  try {
    switch (o.command) {
    case Command::Model:
      run_model(o, m, out);
      break;
    case Command::ToPixel:
      status = run_to_pixel(o, m, out, tl);
      break;
    case Command::ToLatlon:
      status = run_to_latlon(o, m, out, tl);
      break;
    case Command::Detectors:
      status = run_detectors(o, m, out);
      break;
    case Command::Grid:
      return run_grid(o, m, tl);
    case Command::Quicklook:
      return run_quicklook(o, m, tl);
    case Command::Remap:
      return run_remap(o, m, tl);
    case Command::TimeOffsets:
      status = run_time_offsets(o, m, *tl, out);
      break;
    case Command::Record:
    case Command::None:
      break;
    }
    out.flush();
  } catch (const OutputError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    status = 2;
  } catch (const std::logic_error &e) {
    std::fprintf(stderr, "geonav: internal error: %s\n", e.what());
    status = 2;
  }
  return status;
}

} // namespace geonav::cli
