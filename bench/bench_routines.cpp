// Nanoseconds per call of the routines, and for LPOINT and GPOINT_SILENT the
// floor: a loop that makes the same elementary-function calls, of the same
// kinds and on arguments of the same size, with nothing else around them.
// The runner prints the ratio of each routine to its floor (bench_main.cpp).
#include "bench_common.h"
#include "constants.h"
#include "edge.h"
#include "field.h"
#include "geonav.h"
#include "statement.h"
#include "testdata.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace geonav;
using ext = long double;

// Earth points of instrument 1 spread over the disk, with their scan angles
// and locations, as arguments of the routines and of their floors.
struct Point {
  float NSANG, EWANG; // scan angles, LPOINT's input and GPOINT's output
  float LAT, LON;     // location, LPOINT's output and GPOINT's input
  // the arguments of LPOINT's elementary functions at this point
  float alpha0, zeta0, alpha, zeta; // of cos, sin, tan
  double DELTA;                     // of the square root of the discriminant
  ext r2, c2;                       // of the square roots of r^2 and 1 - s^2
  float inner;                      // of atan
  float P1, P2;                     // of atan2
};

// LPOINT's function arguments at one point: its steps, evaluated in double
// (the last bits of an argument do not change the time of a function).
void lpoint_arguments(Point &pt) {
  const double K = num::K;
  const double f = num::flip_factor(1, 1); // instrument 1, IFLIP = 1, as the points are made
  const float d = static_cast<float>(double(INSTCOMM.EWREF(1)) - INSTCOMM.EWCTR(1));
  const double N = pt.NSANG, E = pt.EWANG;
  pt.alpha0 = static_cast<float>(N - N * E * d);
  pt.zeta0 = static_cast<float>(E + 0.5 * N * N * d);
  const double ca = static_cast<float>(std::cos(pt.alpha0));
  const double sa = static_cast<float>(std::sin(pt.alpha0));
  const double cz = static_cast<float>(std::cos(pt.zeta0));
  const double p = static_cast<float>(ELCOMM.PITCHMIS * sa);
  const double q = static_cast<float>(f / cz);
  pt.alpha =
      static_cast<float>(pt.alpha0 - (std::tan(pt.zeta0) + q) * p - ELCOMM.ROLLMIS * (1 - ca / cz));
  pt.zeta = static_cast<float>(ELCOMM.ROLLMIS * f * sa + pt.zeta0);
  const double c = static_cast<float>(std::cos(pt.zeta));
  const double v[3] = {static_cast<float>(std::sin(pt.zeta)),
                       static_cast<float>(-std::sin(pt.alpha) * c),
                       static_cast<float>(std::cos(pt.alpha) * c)};
  double u[3];
  for (int i = 0; i < 3; ++i)
    u[i] = ELCOMM.INSTMAT(i + 1, 1) * v[0] + ELCOMM.INSTMAT(i + 1, 2) * v[1] +
           ELCOMM.INSTMAT(i + 1, 3) * v[2];
  const Vec3 &S = ELCOMM.SATPOS;
  const double a = u[0] * u[0] + u[1] * u[1] + K * u[2] * u[2];
  const double b = S(1) * u[0] + S(2) * u[1] + K * S(3) * u[2];
  pt.DELTA = b * b - ELCOMM.QCONST * a;
  const double t = -(b + std::sqrt(pt.DELTA)) / a;
  const float P[3] = {static_cast<float>(S(1) + u[0] * t), static_cast<float>(S(2) + u[1] * t),
                      static_cast<float>(S(3) + u[2] * t)};
  pt.r2 = ext(P[0]) * P[0] + ext(P[1]) * P[1] + ext(P[2]) * P[2];
  const float s = static_cast<float>(P[2] / std::sqrt(static_cast<double>(pt.r2)));
  pt.c2 = 1 - ext(s) * s;
  pt.inner = static_cast<float>(s * K / std::sqrt(static_cast<double>(pt.c2)));
  pt.P1 = P[0];
  pt.P2 = P[1];
}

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
        if (ISTAT == 0) {
          lpoint_arguments(pt);
          v.push_back(pt);
        }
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
// them here as well, and for nothing else. after(x, r) is x, made to depend
// on r (r - r is 0 for a finite r, and the compiler may not assume so),
// rounded to single as the routine rounds its arguments; after_ext keeps an
// extended argument.
inline float after(float x, ext r) { return static_cast<float>(x + (r - r)); }
inline ext after_ext(ext x, ext r) { return x + (r - r); }

// LPOINT's elementary functions on its own arguments: cos and sin of alpha0,
// cos and tan of zeta0; then cos and sin of zeta, which waits only for
// sin(alpha0), and sin and cos of alpha, which waits for all four; then the
// square root of the discriminant; then the square roots of r^2 and of
// 1 - s^2, each waiting for the one before, and atan after them; atan2 of the
// earth point's P2, P1, which waits only for the discriminant's root.
void BM_LPOINT_floor(benchmark::State &state) {
  const auto &pts = points();
  std::size_t i = 0;
  for (auto _ : state) {
    const Point &p = pts[i];
    i = i + 1 == pts.size() ? 0 : i + 1;
    const ext ca = cosl(ext(p.alpha0)), sa = sinl(ext(p.alpha0));
    const ext cz = cosl(ext(p.zeta0)), tz = tanl(ext(p.zeta0));
    const float a = after(p.alpha, ca + sa + cz + tz), z = after(p.zeta, sa);
    const ext s2 = cosl(ext(z)) + sinl(ext(z)) + sinl(ext(a)) + cosl(ext(a));
    const ext delta = sqrtl(after_ext(p.DELTA, s2));
    const ext r = sqrtl(after_ext(p.r2, delta));
    const ext w = sqrtl(after_ext(p.c2, r));
    const ext lat = atanl(ext(after(p.inner, w)));
    const float lon = static_cast<float>(
        std::atan2(static_cast<double>(after(p.P2, delta)), static_cast<double>(p.P1)));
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
    LMODEL(SAMPLE_TIME, SAMPLE_EPOCH, testdata::rec, IMC, SUBLAT, SUBLON);
    benchmark::DoNotOptimize(SUBLAT);
    benchmark::DoNotOptimize(SUBLON);
  }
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

// The output layer's conversions alone: an F15.5 field of a double, and the
// free-format rendering of a single and of a double.
void BM_field_F(benchmark::State &state) {
  double x = 20557830.0;
  for (auto _ : state) {
    std::string f = report::field::real(x, 15, 5);
    benchmark::DoNotOptimize(f);
    x += 0.125;
  }
}

void BM_field_free(benchmark::State &state) {
  float f = 0.785398f;
  double d = 20557850.0;
  for (auto _ : state) {
    std::string a = report::field::free_real(f);
    std::string b = report::field::free_real(d);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    f = std::nextafter(f, 1.0f);
    d += 1.0;
  }
}

// One whole record with one F field, written to /dev/null at once as the
// output layer writes every record.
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
}

// One whole free-format record of a single and a double, written to
// /dev/null.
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
}

} // namespace

BENCHMARK(BM_LPOINT);
BENCHMARK(BM_LPOINT_floor);
BENCHMARK(BM_GPOINT_SILENT);
BENCHMARK(BM_GPOINT_SILENT_floor);
BENCHMARK(BM_LMODEL)->Arg(0)->Arg(1)->ArgName("IMC");
BENCHMARK(BM_GATT);
BENCHMARK(BM_SNDELOC);
BENCHMARK(BM_field_F);
BENCHMARK(BM_field_free);
BENCHMARK(BM_report_F);
BENCHMARK(BM_report_free);
