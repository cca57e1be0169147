// Nanoseconds per call of the routines, and for LPOINT and GPOINT_SILENT the
// floor: a loop that makes the same elementary-function calls, of the same
// kinds and on arguments of the same size, with nothing else around them.
// The runner prints the ratio of each routine to its floor (bench_main.cpp).
#include "bench_common.h"
#include "geonav.h"
#include "record.h"
#include "testdata.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace geonav;
using ext = long double;

// Earth points of instrument 1 spread over the disk, with their scan angles
// and locations, as arguments of the routines and of their floors.
struct Point {
  float NSANG, EWANG; // scan angles, LPOINT's input and GPOINT's output
  float LAT, LON;     // location, LPOINT's output and GPOINT's input
};

const std::vector<Point> &points() {
  static const std::vector<Point> pts = [] {
    bench::driver_model(1);
    const bench::Disk &d = bench::full_disk();
    std::vector<Point> v;
    for (int l = d.first_line; l <= d.last_line; l += 97)
      for (int p = d.first_pixel; p <= d.last_pixel; p += 89) {
        Point pt;
        pt.NSANG = EVLN(1, static_cast<float>(l));
        pt.EWANG = SCPX(1, static_cast<float>(p));
        std::int32_t ISTAT;
        LPOINT(1, 1, pt.NSANG, pt.EWANG, pt.LAT, pt.LON, ISTAT);
        if (ISTAT == 0)
          v.push_back(pt);
      }
    return v;
  }();
  return pts;
}

void BM_LPOINT(benchmark::State &state) {
  bench::driver_model(1);
  const auto &pts = points();
  std::size_t i = 0;
  for (auto _ : state) {
    const Point &p = pts[i];
    i = i + 1 == pts.size() ? 0 : i + 1;
    float LAT, LON;
    std::int32_t ISTAT;
    LPOINT(1, 1, p.NSANG, p.EWANG, LAT, LON, ISTAT);
    benchmark::DoNotOptimize(LAT);
    benchmark::DoNotOptimize(LON);
    benchmark::DoNotOptimize(ISTAT);
  }
}

// The floors keep the order in which the routines can make their calls: a
// call whose argument the routine computes from earlier results waits for
// them here as well. after(x, r) is x, made to depend on r (r - r is 0 for
// a finite r, and the compiler may not assume so), rounded to single as the
// routine rounds its arguments.
inline float after(float x, ext r) { return static_cast<float>(x + (r - r)); }

// LPOINT's elementary functions: cos, sin, cos, tan of the corrected angles;
// then cos, sin, sin, cos of the final angles; then sqrt of the discriminant;
// then sqrt of the squared radius and of 1 - s^2, one atan after them, and
// one atan2 of two singles beside them.
void BM_LPOINT_floor(benchmark::State &state) {
  const auto &pts = points();
  std::size_t i = 0;
  for (auto _ : state) {
    const Point &p = pts[i];
    i = i + 1 == pts.size() ? 0 : i + 1;
    const float a0 = p.NSANG, z0 = p.EWANG;
    const ext s1 = cosl(ext(a0)) + sinl(ext(a0)) + cosl(ext(z0)) + tanl(ext(z0));
    const float a = after(a0, s1), z = after(z0, s1);
    const ext s2 = cosl(ext(z)) + sinl(ext(z)) + sinl(ext(a)) + cosl(ext(a));
    const ext delta = sqrtl(ext(after(0.0123f, s2)));
    const ext r = sqrtl(ext(after(0.9994f, delta)));
    const ext w = sqrtl(1 - ext(after(p.LAT, r)) * p.LAT);
    const ext lat = atanl(ext(after(p.LAT, w)));
    const float lon = static_cast<float>(
        std::atan2(static_cast<double>(after(p.LON, delta)), static_cast<double>(p.LAT)));
    benchmark::DoNotOptimize(lat);
    benchmark::DoNotOptimize(lon);
  }
}

void BM_GPOINT_SILENT(benchmark::State &state) {
  bench::driver_model(1);
  const auto &pts = points();
  std::size_t i = 0;
  for (auto _ : state) {
    const Point &p = pts[i];
    i = i + 1 == pts.size() ? 0 : i + 1;
    float NSANG, EWANG, G;
    std::int32_t ISTAT;
    GPOINT_SILENT(1, 1, p.LAT, p.LON, NSANG, EWANG, ISTAT, G);
    benchmark::DoNotOptimize(NSANG);
    benchmark::DoNotOptimize(EWANG);
    benchmark::DoNotOptimize(ISTAT);
    benchmark::DoNotOptimize(G);
  }
}

// GPOINT's elementary functions: sin of the latitude, then sqrt of
// 1 - sigma, with cos and sin of the longitude beside them; then sqrt of
// V2^2 + V3^2; then two atan; then sin, cos, cos, tan of the uncorrected
// angles.
void BM_GPOINT_SILENT_floor(benchmark::State &state) {
  const auto &pts = points();
  std::size_t i = 0;
  for (auto _ : state) {
    const Point &p = pts[i];
    i = i + 1 == pts.size() ? 0 : i + 1;
    const ext s0 = sinl(ext(p.LAT));
    const ext c = sqrtl(1 - ext(after(0.3f, s0)));
    const ext x = cosl(ext(p.LON)) + sinl(ext(p.LON));
    const ext m = sqrtl(ext(after(35.0f, c + x)));
    const ext ew = atanl(ext(after(p.EWANG, m)));
    const ext ns = atanl(ext(after(p.NSANG, m)));
    const float a = after(p.NSANG, ew + ns), z = after(p.EWANG, ew + ns);
    const ext s = sinl(ext(a)) + cosl(ext(z)) + cosl(ext(a)) + tanl(ext(z));
    benchmark::DoNotOptimize(s);
  }
}

void BM_LMODEL(benchmark::State &state) {
  bench::driver_model(0);
  const std::int32_t IMC = static_cast<std::int32_t>(state.range(0));
  float SUBLAT = 0.0f, SUBLON = 0.0f;
  for (auto _ : state) {
    LMODEL(20557850.0, 20557830.0, testdata::rec, IMC, SUBLAT, SUBLON);
    benchmark::DoNotOptimize(SUBLAT);
    benchmark::DoNotOptimize(SUBLON);
  }
  report::close();
}

void BM_GATT(benchmark::State &state) {
  const float ATTANG = 0.08726f, EXPTIM = 20.0f;
  std::int32_t KBLOCK = oa::ROLL_BLOCK;
  for (auto _ : state) {
    benchmark::DoNotOptimize(KBLOCK);
    float value = GATT(KBLOCK, testdata::rec, ATTANG, EXPTIM);
    benchmark::DoNotOptimize(value);
  }
}

void BM_SNDELOC(benchmark::State &state) {
  bench::driver_model(1);
  std::int32_t IFLIP = 1;
  Mat42 DETLL;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IFLIP);
    SNDELOC(IFLIP, testdata::icx, testdata::incx, testdata::icy, testdata::incy, testdata::svx,
            testdata::svy, testdata::doff, DETLL);
    benchmark::DoNotOptimize(DETLL);
  }
}

// One record with one F field, the output layer's fixed-point conversion.
void BM_report_F(benchmark::State &state) {
  bench::driver_model(0);
  double x = 20557830.0;
  for (auto _ : state) {
    report::Statement s;
    s.begin({"bench", 1}, "(1X,F15.5)");
    s.put(x);
    s.finish();
    x += 0.125;
  }
  report::close();
}

// One free-format record of a single and a double, the shortest-digits
// conversion.
void BM_report_free(benchmark::State &state) {
  bench::driver_model(0);
  float f = 0.785398f;
  double d = 20557850.0;
  for (auto _ : state) {
    report::Statement s;
    s.begin({"bench", 2});
    s.put(f);
    s.put(d);
    s.finish();
    f = std::nextafter(f, 1.0f);
    d += 1.0;
  }
  report::close();
}

} // namespace

BENCHMARK(BM_LPOINT);
BENCHMARK(BM_LPOINT_floor);
BENCHMARK(BM_GPOINT_SILENT);
BENCHMARK(BM_GPOINT_SILENT_floor);
BENCHMARK(BM_LMODEL)->Arg(0)->Arg(1)->ArgName("IMC");
BENCHMARK(BM_GATT);
BENCHMARK(BM_SNDELOC);
BENCHMARK(BM_report_F);
BENCHMARK(BM_report_free);
