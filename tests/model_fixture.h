// Shared fixtures of the model and earth-location tests: orbit-and-attitude
// records, a model built from one, and capture of the trace lines.
#ifndef GEONAV_TESTS_MODEL_FIXTURE_H
#define GEONAV_TESTS_MODEL_FIXTURE_H

#include "geonav.h"
#include "statement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace geonav::testing {

// The test driver's built-in record, word for word.
inline OaRecord driver_record() {
  OaRecord r{};
  r.set(5, -1.747405f);
  r.set(6, 84.06604f);
  r.set(7, -0.034368493f);
  r.set(8, -0.006102979f);
  r.set_bits(12, 0x19890320u);
  r.set_bits(13, 0x62934567u);
  r.set(15, 0.0003f);
  r.set(16, -0.0003f);
  r.set(17, -0.0002f);
  for (int n = 18; n <= 59; ++n) {
    r.set(n, 0.0002f);
  }
  r.set(60, 0.004363f);
  const int start[5] = {62, 117, 172, 227, 282};
  const float amp[5] = {0.0005f, 0.0005f, 0.0005f, -5e-5f, -5e-5f};
  const float tau[5] = {100.0f, 100.0f, 100.0f, 10.0f, 10.0f};
  const float mean[5] = {0.002f, 0.002f, 0.001f, 0.001f, 0.001f};
  struct Group {
    std::int32_t multiple, power;
    float amplitude, phase, origin;
  };
  const Group groups[4] = {{2, 2, 1e-5f, 0.0f, 0.01f},
                           {2, 3, -1e-5f, 0.0f, 0.01f},
                           {3, 2, 1e-5f, 0.0f, 0.01f},
                           {3, 3, -1e-5f, 0.0f, 0.01f}};
  for (int b = 0; b < 5; ++b) {
    const int K = start[b];
    r.set(K, amp[b]);
    r.set(K + 1, tau[b]);
    r.set(K + 2, mean[b]);
    r.set_integer(K + 3, 15);
    for (int n = K + 4; n <= K + 33; ++n) {
      r.set(n, 5e-6f);
    }
    r.set_integer(K + 34, 4);
    for (int j = 0; j < 4; ++j) {
      const int g = K + 35 + 5 * j;
      r.set_integer(g, groups[j].multiple);
      r.set_integer(g + 1, groups[j].power);
      r.set(g + 2, groups[j].amplitude);
      r.set(g + 3, groups[j].phase);
      r.set(g + 4, groups[j].origin);
    }
  }
  return r;
}

// An ideal record: the satellite on the equator at longitude LON, nominal
// distance, no attitude, no orbit series; every other word zero.
inline OaRecord ideal_record(float lon) {
  OaRecord r{};
  r.set(oa::REFLON, lon);
  return r;
}

constexpr double EPOCH = 20557830.0;
constexpr double MODELT = EPOCH + 20.0;

// Sends the trace lines of the calls in its scope to a temporary file;
// text() returns what was written so far.
class TraceCapture {
public:
  TraceCapture() : file_(std::tmpfile()) { report::open(fileno(file_)); }
  ~TraceCapture() {
    report::close();
    std::fclose(file_);
  }
  TraceCapture(const TraceCapture &) = delete;
  TraceCapture &operator=(const TraceCapture &) = delete;

  std::string text() {
    std::string out;
    std::fflush(file_);
    const off_t size = ::lseek(fileno(file_), 0, SEEK_END);
    out.resize(static_cast<std::size_t>(size));
    if (size > 0 && ::pread(fileno(file_), out.data(), out.size(), 0) != size) {
      out.clear();
    }
    return out;
  }

private:
  std::FILE *file_;
};

// Builds the model of RECORD with LMODEL, its trace line discarded.
inline void build_model(const OaRecord &record, std::int32_t imc, float *sublat = nullptr,
                        float *sublon = nullptr) {
  TraceCapture discard;
  float lat = 0.0f;
  float lon = 0.0f;
  LMODEL(MODELT, EPOCH, record, imc, lat, lon);
  if (sublat != nullptr) {
    *sublat = lat;
  }
  if (sublon != nullptr) {
    *sublon = lon;
  }
}

// Zero origin offset for both instruments.
inline void zero_origin_offset() {
  for (int i = 1; i <= 2; ++i) {
    INSTCOMM.EWREF(i) = 0.3f;
    INSTCOMM.EWCTR(i) = 0.3f;
  }
}

// Every member of two models bit for bit (padding left out).
inline bool same_model(const ElComm &a, const ElComm &b) {
  auto same = [](const auto &x, const auto &y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return same(a.SATPOS, b.SATPOS) && same(a.INSTMAT, b.INSTMAT) && same(a.QCONST, b.QCONST) &&
         same(a.PITCHANG, b.PITCHANG) && same(a.ROLLANG, b.ROLLANG) && same(a.YAWANG, b.YAWANG) &&
         same(a.PITCHMIS, b.PITCHMIS) && same(a.ROLLMIS, b.ROLLMIS);
}

} // namespace geonav::testing

#endif
