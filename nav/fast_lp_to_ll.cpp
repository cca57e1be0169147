// Fast line/pixel -> latitude/longitude: the driver over chunks of points,
// the scalar kernel, and the model constants and path selection that both
// directions share. The kernel and its error analysis are in
// fast_lp_to_ll_kernel.h; every point the kernel cannot vouch for goes
// through the model's own chain, EVLN, SCPX and LPOINT.
#include "fast.h"

#include "fast_internal.h"
#include "fast_lp_to_ll_kernel.h"
#include "geonav.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace geonav::fast {

namespace {

std::atomic<bool> checks_off{false};

constexpr float OFFEARTH = 999999.0f;

// A model value the error analysis admits: finite, and zero or of magnitude
// 2^-300 to 2^300.
bool moderate(double x) {
  const double a = std::fabs(x);
  return a == 0.0 || (a >= 0x1p-300 && a <= 0x1p300);
}

} // namespace

bool checks_enabled() { return !checks_off.load(std::memory_order_relaxed); }

bool avx2_available() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

Path resolve(Path path) {
  if (path == Path::Scalar)
    return Path::Scalar;
  return avx2_available() ? Path::Avx2 : Path::Scalar;
}

Consts make_consts(const InstComm &inst, const ElComm &el, std::int32_t INSTR,
                   std::int32_t IFLIP) {
  Consts k{};
  k.usable = false;
  if (INSTR != 1 && INSTR != 2)
    return k;
  k.LINE0 = INSTR == 1 ? 4.5 : 2.5;
  k.NSREF = inst.NSREF(INSTR);
  k.NSLINE = inst.NSLINE(INSTR);
  k.EWREF = inst.EWREF(INSTR);
  k.EWPIXL = inst.EWPIXL(INSTR);
  // flip factor, mirrored for instrument 2
  float f = static_cast<float>(IFLIP);
  if (INSTR == 2)
    f = -f;
  k.f = f;
  k.PITCHMIS = el.PITCHMIS;
  k.ROLLMIS = el.ROLLMIS;
  for (int i = 0; i < 3; ++i) {
    k.S[i] = el.SATPOS(i + 1);
    for (int j = 0; j < 3; ++j)
      k.M[i][j] = el.INSTMAT(i + 1, j + 1);
  }
  k.QCONST = el.QCONST;
  k.KS3 = static_cast<double>(1.0067396f) * k.S[2];

  // origin offset, a certified single like every other
  Cert<double, bool> c(true);
  const double dd = k.EWREF - static_cast<double>(inst.EWCTR(INSTR));
  k.d = c.single(dd, 2 * U * std::fabs(dd));

  bool ok = c.ok && k.NSLINE != 0.0 && k.EWPIXL != 0.0;
  const double values[] = {k.NSREF,    k.NSLINE,  k.EWREF,   k.EWPIXL,  k.d,       k.PITCHMIS,
                           k.ROLLMIS,  k.S[0],    k.S[1],    k.S[2],    k.KS3,     k.QCONST,
                           k.M[0][0], k.M[0][1], k.M[0][2], k.M[1][0], k.M[1][1], k.M[1][2],
                           k.M[2][0], k.M[2][1], k.M[2][2]};
  for (double v : values)
    ok = ok && moderate(v);
  k.usable = ok;
  return k;
}

std::size_t lp_chunk_scalar(const Consts &k, std::size_t n, const float *NSANG,
                            std::size_t ns_step, const float *EWANG, float *LAT, float *LON,
                            std::int32_t *ISTAT, bool check, Fallback *FB) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float ns = NSANG[i * ns_step];
    const float ew = EWANG[i];
    const LpPoint<double, bool> r = lp_point<double, bool>(k, ns, ew, true);
    if (check && !r.ok) {
      FB[nf++] = {static_cast<std::uint32_t>(i), ns, ew};
      continue;
    }
    LAT[i] = r.located ? static_cast<float>(r.LAT) : OFFEARTH;
    LON[i] = r.located ? static_cast<float>(r.LON) : OFFEARTH;
    ISTAT[i] = r.located ? 0 : 1;
  }
  return nf;
}

namespace {

// LPOINT over one chunk of scan angles: the kernel, then the routine for the
// points the kernel could not vouch for.
std::size_t scan_chunk(const Model &M, const Consts &k, bool avx2, bool check, std::int32_t INSTR,
                       std::int32_t IFLIP, std::size_t n, const float *NSANG, std::size_t ns_step,
                       const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT) {
  Fallback FB[CHUNK];
  std::size_t nf = 0;
  if (!k.usable) {
    for (std::size_t i = 0; i < n; ++i)
      FB[nf++] = {static_cast<std::uint32_t>(i), NSANG[i * ns_step], EWANG[i]};
  } else if (avx2) {
    nf = lp_chunk_avx2(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  } else {
    nf = lp_chunk_scalar(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  }
  for (std::size_t j = 0; j < nf; ++j) {
    const std::size_t i = FB[j].index;
    M.lpoint(INSTR, IFLIP, FB[j].a, FB[j].b, LAT[i], LON[i], ISTAT[i]);
  }
  return nf;
}

} // namespace

std::size_t scan_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                       const float *NSANG, const float *EWANG, float *LAT, float *LON,
                       std::int32_t *ISTAT, Path path) {
  const Consts k = make_consts(M.inst(), M.el(), INSTR, IFLIP);
  const bool avx2 = resolve(path) == Path::Avx2;
  const bool check = checks_enabled();
  std::size_t total = 0;
  for (std::size_t first = 0; first < N; first += CHUNK) {
    const std::size_t n = std::min(CHUNK, N - first);
    total += scan_chunk(M, k, avx2, check, INSTR, IFLIP, n, NSANG + first, 1, EWANG + first,
                        LAT + first, LON + first, ISTAT + first);
  }
  return total;
}

std::size_t lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                     const float *LINE, std::size_t line_step, const float *PIXEL, float *LAT,
                     float *LON, std::int32_t *ISTAT, Path path) {
  const Consts k = make_consts(M.inst(), M.el(), INSTR, IFLIP);
  const bool avx2 = resolve(path) == Path::Avx2;
  const bool check = checks_enabled();
  std::size_t total = 0;
  float NSANG[CHUNK], EWANG[CHUNK];
  for (std::size_t first = 0; first < N; first += CHUNK) {
    const std::size_t n = std::min(CHUNK, N - first);
    // scan angles of the lines and pixels, by the routines themselves; a grid
    // row has one line
    const std::size_t ns_step = line_step == 0 ? 0 : 1;
    for (std::size_t i = 0; i < (line_step == 0 ? 1 : n); ++i)
      NSANG[i] = M.evln(INSTR, LINE[(first + i) * line_step]);
    for (std::size_t i = 0; i < n; ++i)
      EWANG[i] = M.scpx(INSTR, PIXEL[first + i]);
    total += scan_chunk(M, k, avx2, check, INSTR, IFLIP, n, NSANG, ns_step, EWANG, LAT + first,
                        LON + first, ISTAT + first);
  }
  return total;
}

} // namespace geonav::fast

namespace geonav {
void fast_testing_disable_checks(bool disable) {
  fast::checks_off.store(disable, std::memory_order_relaxed);
}
} // namespace geonav
