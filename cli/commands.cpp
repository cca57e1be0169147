// The subcommands of the geonav tool: the model report and the three point
// streams. Input is read in chunks of at most CHUNK_LINES lines, navigated
// together (by the bulk calls, over worker threads), and written out in input
// order before the next chunk is read, so that memory stays bounded whatever
// the length of the stream.
#include "commands.h"

#include "bulk.h"
#include "columns.h"
#include "geonav.h"
#include "numerics.h"
#include "record.h"
#include "record_io.h"
#include "testdata.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace geonav::cli {

namespace {

// 16 rows of the bulk calls, so that up to 16 threads share a chunk.
constexpr std::size_t CHUNK_LINES = 16 * BULK_ROW_POINTS;
constexpr std::size_t CHUNK_BYTES = 1 << 20;
constexpr std::size_t OUTPUT_FLUSH = 1 << 16;

// The driver's conversions: degrees to radians into a single, radians to
// degrees into a double.
constexpr double DEG2RAD = 0.017453292519943295;
constexpr double RAD2DEG = 57.29577951308232;
float radians(double degrees) { return num::F(num::ext(degrees) * DEG2RAD); }
double degrees(float radians) { return num::D(num::ext(radians) * RAD2DEG); }

// Failure values of the library, for a point that is not seen or a line of
// sight that misses the earth.
constexpr float OFF_EARTH = 999999.0f;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void report_bad_line(std::size_t number, const std::string &reason) {
  std::fprintf(stderr, "geonav: input line %zu: %s\n", number, reason.c_str());
}

// The columns of a data line, or the reason it has not the expected count.
bool columns_of(std::string_view line, std::vector<std::string_view> &columns, std::size_t min,
                std::size_t max, const char *layout, std::string &reason) {
  if (!split_columns(line, columns, reason))
    return false;
  if (columns.size() < min || columns.size() > max) {
    reason = "expected " + std::string(layout) + ", found " + std::to_string(columns.size()) +
             (columns.size() == 1 ? " column" : " columns");
    return false;
  }
  return true;
}

// Quotes a column for a message.
std::string quoted(std::string_view column) {
  std::string s(1, '\'');
  s.append(column);
  s += '\'';
  return s;
}

std::string not_a_number(std::string_view column) { return quoted(column) + " is not a number"; }

// Streams `in` to `out` chunk by chunk. For each data line `parse(line, k,
// reason)` stores point k or explains why it cannot; `navigate(n)` computes
// points 0 to n-1; `write(k, text)` appends the result of point k.
template <class Parse, class Navigate, class Write>
int stream(int in, Output &out, Parse parse, Navigate navigate, Write write) {
  enum class Kind : unsigned char { PassThrough, Bad, Point };
  LineReader reader(in);
  // The chunk's lines, one after the other in one buffer: it holds less than
  // CHUNK_BYTES plus one line, however long the lines of earlier chunks were.
  std::string text;
  text.reserve(CHUNK_BYTES + LineReader::MAX_LINE);
  std::vector<std::size_t> starts(CHUNK_LINES + 1);
  std::vector<Kind> kinds(CHUNK_LINES);
  std::size_t line_number = 0;
  int status = 0;
  bool more = true;
  std::string reason;
  while (more) {
    std::size_t count = 0;
    std::size_t points = 0;
    text.clear();
    while (count < CHUNK_LINES && text.size() < CHUNK_BYTES) {
      bool too_long = false;
      starts[count] = text.size();
      if (!reader.append_next(text, too_long)) {
        more = false;
        break;
      }
      ++line_number;
      const std::string_view line = std::string_view(text).substr(starts[count]);
      Kind kind = Kind::Point;
      if (too_long) {
        reason = "line longer than " + std::to_string(LineReader::MAX_LINE) + " bytes";
        kind = Kind::Bad;
      } else if (is_pass_through(line)) {
        kind = Kind::PassThrough;
      } else if (!parse(line, points, reason)) {
        kind = Kind::Bad;
      }
      if (kind == Kind::Bad) {
        report_bad_line(line_number, reason);
        status = 1;
      }
      if (kind == Kind::Point)
        ++points;
      kinds[count] = kind;
      ++count;
    }
    starts[count] = text.size();
    navigate(points);
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::string &result = out.buffer();
      switch (kinds[i]) {
      case Kind::PassThrough:
        result.append(text, starts[i], starts[i + 1] - starts[i]);
        break;
      case Kind::Bad:
        result += "error";
        break;
      case Kind::Point:
        write(k++, result);
        break;
      }
      result += '\n';
      out.flush(OUTPUT_FLUSH);
    }
  }
  return status;
}

void check(BulkResult result) {
  if (result != BulkResult::OK)
    throw std::logic_error("bulk navigation refused its arguments (" +
                           std::to_string(static_cast<int>(result)) + ")");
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
    if (n < 0)
      throw OutputError(std::string("cannot write standard output: ") + std::strerror(errno));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void run_model(const Options &o, float SUBLAT, float SUBLON, Output &out) {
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
  text += "time";
  put_double(o.time);
  text += "\nepoch";
  put_double(o.epoch);
  text += "\nimc " + std::to_string(o.imc);
  text += "\nsatpos";
  for (int i = 1; i <= 3; ++i)
    put_double(ELCOMM.SATPOS(i));
  text += "\nsublat";
  put_double(degrees(SUBLAT));
  text += "\nsublon";
  put_double(degrees(SUBLON));
  text += "\nroll";
  put_single(ELCOMM.ROLLANG);
  text += "\npitch";
  put_single(ELCOMM.PITCHANG);
  text += "\nyaw";
  put_single(ELCOMM.YAWANG);
  text += "\nrollmis";
  put_single(ELCOMM.ROLLMIS);
  text += "\npitchmis";
  put_single(ELCOMM.PITCHMIS);
  for (int i = 1; i <= 3; ++i) {
    text += "\ninstmat" + std::to_string(i);
    for (int j = 1; j <= 3; ++j)
      put_double(ELCOMM.INSTMAT(i, j));
  }
  text += '\n';
}

int run_to_latlon(const Options &o, int in, Output &out) {
  const std::int32_t INSTR = o.instrument;
  const std::int32_t IFLIP = o.flip;
  std::vector<float> line(CHUNK_LINES), pixel(CHUNK_LINES), lat(CHUNK_LINES), lon(CHUNK_LINES);
  std::vector<std::int32_t> istat(CHUNK_LINES);
  std::vector<std::string_view> columns;

  auto parse = [&](std::string_view text, std::size_t k, std::string &reason) {
    if (!columns_of(text, columns, 2, 2, "2 columns, line and pixel", reason))
      return false;
    auto l = parse_float(columns[0]);
    auto p = parse_float(columns[1]);
    if (!l || !p) {
      reason = not_a_number(!l ? columns[0] : columns[1]);
      return false;
    }
    line[k] = *l;
    pixel[k] = *p;
    return true;
  };
  const BulkOptions bulk{o.threads};
  auto navigate = [&](std::size_t n) {
    check(bulk_lp_to_ll(INSTR, IFLIP, n, line.data(), pixel.data(), lat.data(), lon.data(),
                        istat.data(), bulk));
  };
  auto write = [&](std::size_t k, std::string &text) {
    bool located = istat[k] == 0;
    append_column(text, located ? degrees(lat[k]) : NaN, o.decimals, true);
    append_column(text, located ? degrees(lon[k]) : NaN, o.decimals);
    text += located ? " 0" : " 1";
  };
  return stream(in, out, parse, navigate, write);
}

int run_to_pixel(const Options &o, int in, Output &out) {
  const std::int32_t INSTR = o.instrument;
  const std::int32_t IFLIP = o.flip;
  std::vector<float> lat(CHUNK_LINES), lon(CHUNK_LINES), nsang(CHUNK_LINES), ewang(CHUNK_LINES),
      line(CHUNK_LINES), pixel(CHUNK_LINES);
  std::vector<std::int32_t> istat(CHUNK_LINES);
  std::vector<std::string_view> columns;

  auto parse = [&](std::string_view text, std::size_t k, std::string &reason) {
    if (!columns_of(text, columns, 2, 2, "2 columns, latitude and longitude", reason))
      return false;
    auto la = parse_double(columns[0]);
    auto lo = parse_double(columns[1]);
    if (!la || !lo) {
      reason = not_a_number(!la ? columns[0] : columns[1]);
      return false;
    }
    if (*la < -90.0 || *la > 90.0) {
      reason = "latitude " + std::string(columns[0]) + " is outside -90 to 90 degrees";
      return false;
    }
    lat[k] = radians(*la);
    lon[k] = radians(*lo);
    return true;
  };
  const BulkOptions bulk{o.threads};
  auto navigate = [&](std::size_t n) {
    if (!o.angles) {
      check(bulk_ll_to_lp(INSTR, IFLIP, n, lat.data(), lon.data(), line.data(), pixel.data(),
                          istat.data(), bulk));
      return;
    }
    // The scan angles are not kept by the bulk call: the same chain point by point.
    for (std::size_t k = 0; k < n; ++k) {
      float G = 0;
      GPOINT_SILENT(INSTR, IFLIP, lat[k], lon[k], nsang[k], ewang[k], istat[k], G);
      if (istat[k] == 0)
        EVSC2LPF(INSTR, nsang[k], ewang[k], line[k], pixel[k]);
    }
  };
  auto write = [&](std::size_t k, std::string &text) {
    bool visible = istat[k] == 0;
    append_column(text, visible ? line[k] : NaN, o.decimals, true);
    append_column(text, visible ? pixel[k] : NaN, o.decimals);
    if (o.angles) {
      append_column(text, visible ? degrees(nsang[k]) : NaN, o.decimals);
      append_column(text, visible ? degrees(ewang[k]) : NaN, o.decimals);
      text += visible ? " 0" : " 1";
    }
  };
  return stream(in, out, parse, navigate, write);
}

int run_detectors(const Options &o, int in, Output &out) {
  struct Position {
    std::int32_t ICX, INCX, ICY, INCY;
    float SVX, SVY;
    Mat42 DOFF;
  };
  const std::int32_t IFLIP = o.flip;
  std::vector<Position> position(CHUNK_LINES);
  std::vector<Mat42> detll(CHUNK_LINES);
  std::vector<std::string_view> columns;

  auto parse = [&](std::string_view text, std::size_t k, std::string &reason) {
    if (!columns_of(text, columns, 6, 14, "ICX INCX ICY INCY SVX SVY and optionally 8 offsets",
                    reason))
      return false;
    if (columns.size() != 6 && columns.size() != 14) {
      reason = "expected 6 columns, or 14 with the detector offsets, found " +
               std::to_string(columns.size()) + " columns";
      return false;
    }
    Position &p = position[k];
    std::int32_t *counts[4] = {&p.ICX, &p.INCX, &p.ICY, &p.INCY};
    for (int c = 0; c < 4; ++c) {
      auto v = parse_int(columns[c]);
      if (!v) {
        reason = quoted(columns[c]) + " is not a 32-bit integer count";
        return false;
      }
      *counts[c] = *v;
    }
    float reals[10] = {};
    for (std::size_t c = 4; c < columns.size(); ++c) {
      auto v = parse_float(columns[c]);
      if (!v) {
        reason = not_a_number(columns[c]);
        return false;
      }
      reals[c - 4] = *v;
    }
    p.SVX = reals[0];
    p.SVY = reals[1];
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 4; ++i)
        p.DOFF(i, j) = reals[2 + (j - 1) * 4 + (i - 1)];
    return true;
  };
  auto navigate = [&](std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      const Position &p = position[k];
      SNDELOC(IFLIP, p.ICX, p.INCX, p.ICY, p.INCY, p.SVX, p.SVY, p.DOFF, detll[k]);
    }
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
  return stream(in, out, parse, navigate, write);
}

int run_tool(const Options &o) {
  OaRecord rec{};
  try {
    rec =
        o.builtin_record ? testdata::builtin_record() : read_record(o.record_path, o.record_format);
  } catch (const RecordError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  }

  // LMODEL writes its trace line through the output layer; the tool's own
  // output is only its results, so the trace goes to /dev/null.
  int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) {
    std::fprintf(stderr, "geonav: cannot open /dev/null: %s\n", std::strerror(errno));
    return 2;
  }
  report::open(sink);

  const auto &s = o.scan_reference;
  SETCONS(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
  float SUBLAT = 0.0f;
  float SUBLON = 0.0f;
  LMODEL(o.time, o.epoch, rec, o.imc, SUBLAT, SUBLON);

  int status = 0;
  Output out(STDOUT_FILENO);
  try {
    switch (o.command) {
    case Command::Model:
      run_model(o, SUBLAT, SUBLON, out);
      break;
    case Command::ToPixel:
      status = run_to_pixel(o, STDIN_FILENO, out);
      break;
    case Command::ToLatlon:
      status = run_to_latlon(o, STDIN_FILENO, out);
      break;
    case Command::Detectors:
      status = run_detectors(o, STDIN_FILENO, out);
      break;
    case Command::None:
      break;
    }
    out.flush();
  } catch (const OutputError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    status = 2;
  } catch (const std::system_error &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    status = 2;
  } catch (const std::logic_error &e) {
    std::fprintf(stderr, "geonav: internal error: %s\n", e.what());
    status = 2;
  }
  report::close();
  ::close(sink);
  return status;
}

} // namespace geonav::cli
