// Fast line/pixel -> latitude/longitude: the driver over chunks of points,
// the scalar kernel, and the model constants and path selection that both
// directions share. The kernel and its error analysis are in
// fast_lp_to_ll_kernel.h; every point the kernel cannot vouch for goes
// through the model's own chain, EVLN, SCPX and LPOINT.
#include "fast.h"

#include "fast_internal.h"
#include "fast_lp_to_ll_kernel.h"
#include "geonav.h"
#include "numerics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace geonav::fast {

namespace {

std::atomic<bool> checks_off{false};
std::atomic<Path> forced{Path::Auto};

// A model value the error analysis admits: finite, and zero or of magnitude
// 2^-300 to 2^300.
bool moderate(double x) {
  const double a = std::fabs(x);
  return a == 0.0 || (a >= 0x1p-300 && a <= 0x1p300);
}

// Whether S, the double sum of the finite doubles A and B, is their real
// sum: Knuth's two-sum gives the rounding error of A + B exactly (barring
// overflow), and the sum is exact when that error is 0.
bool exact_sum(double a, double b, double s) {
  const double a1 = s - b;
  const double b1 = s - a1;
  return std::isfinite(s) && (a - a1) + (b - b1) == 0.0;
}

} // namespace

bool checks_enabled() { return !checks_off.load(std::memory_order_relaxed); }

bool avx2_available() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

bool avx512_available() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vl");
  return yes;
}

Path resolve(Path path) {
  if (path == Path::Auto) {
    path = forced.load(std::memory_order_relaxed);
    if (path == Path::Auto)
      path = Path::Avx512;
  }
  if (path == Path::Avx512 && avx512_available())
    return Path::Avx512;
  if (path == Path::Scalar || !avx2_available())
    return Path::Scalar;
  return Path::Avx2;
}

Consts make_consts(const InstComm &inst, const ElComm &el, std::int32_t INSTR, std::int32_t IFLIP) {
  Consts k{};
  k.usable = false;
  if (INSTR != 1 && INSTR != 2)
    return k;
  k.LINE0 = num::line_origin(INSTR);
  k.NSREF = inst.NSREF(INSTR);
  k.NSLINE = inst.NSLINE(INSTR);
  k.EWREF = inst.EWREF(INSTR);
  k.EWPIXL = inst.EWPIXL(INSTR);
  k.INV_NSLINE = k.NSLINE != 0.0 ? 1 / k.NSLINE : 0.0;
  k.INV_EWPIXL = k.EWPIXL != 0.0 ? 1 / k.EWPIXL : 0.0;
  k.f = num::flip_factor(INSTR, IFLIP);
  k.PITCHMIS = el.PITCHMIS;
  k.ROLLMIS = el.ROLLMIS;
  for (int i = 0; i < 3; ++i) {
    k.S[i] = el.SATPOS(i + 1);
    for (int j = 0; j < 3; ++j)
      k.M[i][j] = el.INSTMAT(i + 1, j + 1);
  }
  k.QCONST = el.QCONST;
  k.KS3 = static_cast<double>(num::K) * k.S[2];

  // Origin offset: the routines round EWREF - EWCTR, two singles, from
  // extended to single. Where the double difference is exact, it is the real
  // difference, which extended holds exactly too (64 bits against 53); both
  // evaluations then round one real number to single by the same rule, ties
  // included, and its bound is 0. (The difference of two singles is exact in
  // double whenever their exponents lie within 28 of each other, so always
  // for the scan references of the instruments; the two-sum error below
  // tells it in every case.) Otherwise it is a certified single like every
  // other, its bound the rounding of the difference: 2u |dd|.
  Cert<double, bool> c(true);
  const double ref = k.EWREF, ctr = inst.EWCTR(INSTR);
  const double dd = ref - ctr;
  if (exact_sum(ref, -ctr, dd))
    k.d = to_single(dd);
  else
    k.d = c.single(dd, 2 * U * std::fabs(dd));

  // Bounds of LPOINT's double values. The line of sight v has |v_k| <= 1
  // (singles of products of sines and cosines), so with the row sums
  // UM_i = sum_k |INSTMAT(i, k)|:
  //   |u_i| <= UM_i, E_u_i = 7u UM_i (three products and two sums in each
  //     evaluation, each at most UM_i; the routine's store to double)
  //   a = u1^2 + u2^2 + k u3^2 <= sum w_i UM_i^2 = AM (w = 1, 1, k);
  //     E_a = sum w_i (2 UM_i + E_u_i) E_u_i + 10u AM
  //   |b| <= BM = |S1| UM_1 + |S2| UM_2 + |k S3| UM_3;
  //     E_b = sum |S_i| E_u_i + 9u BM (k S3 rounded, three products and two
  //     sums, each at most BM; the store)
  //   E_DELTA = (2 BM + E_b) E_b + |QCONST| E_a + 5u (BM^2 + |QCONST| AM)
  // and for the earth point P_i = S_i + u_i t:
  //   |u_i| E_t + (|t| + 2 E_t) E_u_i + 2u |u_i t|
  //   <= E_t (UM_i + 2 E_u_i) + |t| (E_u_i + 2u UM_i)
  // GPOINT's earth point x has |x_i| <= 1, so |D_i| <= 1 + |S_i| and
  //   E_V_j = 9u sum_k |INSTMAT(k, j)| (1 + |S_k|)
  //     (the inputs' 3u |D_k|, three products and two sums: 6u)
  constexpr double K = num::K;
  double UM[3], EU[3];
  for (int i = 0; i < 3; ++i) {
    UM[i] = std::fabs(k.M[i][0]) + std::fabs(k.M[i][1]) + std::fabs(k.M[i][2]);
    EU[i] = 7 * U * UM[i];
  }
  const double w[3] = {1.0, 1.0, K};
  const double AS[3] = {std::fabs(k.S[0]), std::fabs(k.S[1]), std::fabs(k.KS3)};
  double AM = 0, BM = 0;
  k.E_a = 0;
  k.E_b = 0;
  for (int i = 0; i < 3; ++i) {
    AM += w[i] * UM[i] * UM[i];
    BM += AS[i] * UM[i];
    k.E_a += w[i] * (2 * UM[i] + EU[i]) * EU[i];
    k.E_b += AS[i] * EU[i];
  }
  k.E_a += 10 * U * AM;
  k.E_b += 9 * U * BM;
  const double AQ = std::fabs(k.QCONST);
  k.E_DELTA = (2 * BM + k.E_b) * k.E_b + AQ * k.E_a + 5 * U * (BM * BM + AQ * AM);
  for (int i = 0; i < 3; ++i) {
    k.E_P_t[i] = UM[i] + 2 * EU[i];
    k.E_P_abs_t[i] = EU[i] + 2 * U * UM[i];
  }
  for (int j = 0; j < 3; ++j) {
    k.E_V[j] = 0;
    for (int i = 0; i < 3; ++i)
      k.E_V[j] += std::fabs(k.M[i][j]) * (1 + std::fabs(k.S[i]));
    k.E_V[j] *= 9 * U;
  }

  // E_DELTA <= 1e-11 keeps DELTA - E_DELTA above 0.98 DELTA wherever
  // |DELTA| >= 1e-9, which the bound of the square root assumes
  bool ok = c.ok && k.NSLINE != 0.0 && k.EWPIXL != 0.0 && k.E_DELTA <= 1e-11;
  const double values[] = {k.NSREF,   k.NSLINE,   k.INV_NSLINE, k.INV_EWPIXL, k.EWREF,   k.EWPIXL,
                           k.d,       k.PITCHMIS, k.ROLLMIS,    k.S[0],       k.S[1],    k.S[2],
                           k.KS3,     k.QCONST,   k.M[0][0],    k.M[0][1],    k.M[0][2], k.M[1][0],
                           k.M[1][1], k.M[1][2],  k.M[2][0],    k.M[2][1],    k.M[2][2]};
  for (double v : values)
    ok = ok && moderate(v);
  k.usable = ok;
  return k;
}

std::size_t lp_chunk_scalar(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                            const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                            bool check, Fallback *FB) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float ns = NSANG[i * ns_step];
    const float ew = EWANG[i];
    const LpPoint<double, bool> r = lp_point<double, bool>(k, ns, ew, true);
    if (check && !r.ok) {
      FB[nf++] = {static_cast<std::uint32_t>(i), ns, ew, r.wide};
      continue;
    }
    LAT[i] = r.located ? static_cast<float>(r.LAT) : OFF_EARTH;
    LON[i] = r.located ? static_cast<float>(r.LON) : OFF_EARTH;
    ISTAT[i] = r.located ? 0 : 1;
  }
  return nf;
}

std::size_t lp_chunk_on(Path path, const Consts &k, std::size_t n, const float *NSANG,
                        std::size_t ns_step, const float *EWANG, float *LAT, float *LON,
                        std::int32_t *ISTAT, bool check, Fallback *FB) {
  switch (path) {
  case Path::Avx512:
    return lp_chunk_avx512(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  case Path::Avx2:
    return lp_chunk_avx2(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  default:
    return lp_chunk_scalar(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  }
}

std::size_t ll_chunk_on(Path path, const Consts &k, std::size_t n, const float *LAT,
                        const float *LON, float *LINE, float *PIXEL, std::int32_t *ISTAT,
                        bool check, Fallback *FB) {
  switch (path) {
  case Path::Avx512:
    return ll_chunk_avx512(k, n, LAT, LON, LINE, PIXEL, ISTAT, check, FB);
  case Path::Avx2:
    return ll_chunk_avx2(k, n, LAT, LON, LINE, PIXEL, ISTAT, check, FB);
  default:
    return ll_chunk_scalar(k, n, LAT, LON, LINE, PIXEL, ISTAT, check, FB);
  }
}

namespace {

// The E-W scan angles of N pixels, SCPX's value evaluated in double and
// certified as the kernels' values are (fast_kernel.h); a pixel that fails
// the check, or every pixel of a model the analysis does not admit, gets
// SCPX itself. |PIXEL - 1| is 0 or at least 2^-24, EWPIXL a single, so no
// step underflows or overflows:
//   PIXEL - 1: 2u |d1| (exact for most pixels)
//   times EWPIXL: 2u, and the first step's: 4u |p|
//   minus EWREF: 2u |EWANG|
void scpx_chunk(const Model &M, const Consts &k, std::int32_t INSTR, std::size_t n,
                const float *PIXEL, float *EWANG) {
  for (std::size_t i = 0; i < n; ++i) {
    Cert<double, bool> c(k.usable);
    const double d1 = static_cast<double>(PIXEL[i]) - 1;
    const double p = d1 * k.EWPIXL;
    const double x = p - k.EWREF;
    const double e = c.single(x, 4 * U * std::fabs(p), 2 * U);
    EWANG[i] = c.ok ? static_cast<float>(e) : M.scpx(INSTR, PIXEL[i]);
  }
}

// LPOINT over one chunk of scan angles: the kernel, then the routine for the
// points the kernel could not vouch for; WIDE counts the fallbacks by design.
std::size_t scan_chunk(const Model &M, const Consts &k, Path run, bool check, std::int32_t INSTR,
                       std::int32_t IFLIP, std::size_t n, const float *NSANG, std::size_t ns_step,
                       const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                       std::size_t &wide) {
  Fallback FB[CHUNK];
  std::size_t nf = 0;
  if (!k.usable) {
    for (std::size_t i = 0; i < n; ++i)
      FB[nf++] = {static_cast<std::uint32_t>(i), NSANG[i * ns_step], EWANG[i], false};
  } else {
    nf = lp_chunk_on(run, k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  }
  for (std::size_t j = 0; j < nf; ++j) {
    const std::size_t i = FB[j].index;
    M.lpoint(INSTR, IFLIP, FB[j].a, FB[j].b, LAT[i], LON[i], ISTAT[i]);
    wide += FB[j].wide;
  }
  return nf;
}

} // namespace

std::size_t scan_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                       const float *NSANG, const float *EWANG, float *LAT, float *LON,
                       std::int32_t *ISTAT, Path path, std::size_t *wide) {
  const Consts k = make_consts(M.inst(), M.el(), INSTR, IFLIP);
  const Path run = resolve(path);
  const bool check = checks_enabled();
  std::size_t total = 0, by_design = 0;
  for (std::size_t first = 0; first < N; first += CHUNK) {
    const std::size_t n = std::min(CHUNK, N - first);
    total += scan_chunk(M, k, run, check, INSTR, IFLIP, n, NSANG + first, 1, EWANG + first,
                        LAT + first, LON + first, ISTAT + first, by_design);
  }
  if (wide != nullptr)
    *wide = by_design;
  return total;
}

std::size_t lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                     const float *LINE, std::size_t line_step, const float *PIXEL, float *LAT,
                     float *LON, std::int32_t *ISTAT, Path path, std::size_t *wide) {
  const Consts k = make_consts(M.inst(), M.el(), INSTR, IFLIP);
  const Path run = resolve(path);
  const bool check = checks_enabled();
  std::size_t total = 0, by_design = 0;
  float NSANG[CHUNK], EWANG[CHUNK];
  for (std::size_t first = 0; first < N; first += CHUNK) {
    const std::size_t n = std::min(CHUNK, N - first);
    // scan angles of the lines and pixels, by the routines themselves; a grid
    // row has one line
    const std::size_t ns_step = line_step == 0 ? 0 : 1;
    for (std::size_t i = 0; i < (line_step == 0 ? 1 : n); ++i)
      NSANG[i] = M.evln(INSTR, LINE[(first + i) * line_step]);
    scpx_chunk(M, k, INSTR, n, PIXEL + first, EWANG);
    total += scan_chunk(M, k, run, check, INSTR, IFLIP, n, NSANG, ns_step, EWANG, LAT + first,
                        LON + first, ISTAT + first, by_design);
  }
  if (wide != nullptr)
    *wide = by_design;
  return total;
}

} // namespace geonav::fast

namespace geonav {
void fast_testing_disable_checks(bool disable) {
  fast::checks_off.store(disable, std::memory_order_relaxed);
}
void fast_testing_force_path(fast::Path path) {
  fast::forced.store(path, std::memory_order_relaxed);
}
} // namespace geonav
