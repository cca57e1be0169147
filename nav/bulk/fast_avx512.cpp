// The fast kernels eight points at a time with AVX-512 and glibc's vector
// math library (libmvec, reached through -lm). This file alone is compiled
// with -mavx512f -mavx512dq -mavx512vl (which imply AVX2, not FMA); it is
// called only on a processor that has all three (fast::avx512_available).
// Everything in it has internal linkage, so no inline function compiled for
// AVX-512 can stand in for another build's copy.
//
// The vector functions are glibc's documented 8-wide AVX-512 variants, within
// 4 ulp of the true value over their whole domain, as the error analysis
// assumes (fast_kernel.h). No fused multiply-add is used: the operators below
// are single operations, and -ffp-contract=off keeps the compiler from
// fusing them.
#include "fast_internal.h"
#include "fast_kernel.h"
#include "fast_ll_to_lp_kernel.h"
#include "fast_lp_to_ll_kernel.h"
#include "numerics.h"

#include <immintrin.h>

// GCC 12 takes the intrinsics' own undefined-value placeholders
// (_mm512_undefined_pd in the conversions and roots) for uninitialised
// variables; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

extern "C" {
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_cos(__m512d);
__m512d _ZGVeN8v_atan(__m512d);
}

namespace geonav::fast {
namespace {

// Eight doubles, and eight lane masks (bit j: lane j true).
struct V8 {
  __m512d v;
  V8() = default;
  V8(double x) : v(_mm512_set1_pd(x)) {}
  V8(__m512d x) : v(x) {}
};
struct M8 {
  __mmask8 m;
};

inline V8 operator+(V8 a, V8 b) { return _mm512_add_pd(a.v, b.v); }
inline V8 operator-(V8 a, V8 b) { return _mm512_sub_pd(a.v, b.v); }
inline V8 operator*(V8 a, V8 b) { return _mm512_mul_pd(a.v, b.v); }
inline V8 operator/(V8 a, V8 b) { return _mm512_div_pd(a.v, b.v); }
inline V8 operator-(V8 a) { return _mm512_xor_pd(a.v, _mm512_set1_pd(-0.0)); }

inline V8 vabs(V8 x) { return _mm512_andnot_pd(_mm512_set1_pd(-0.0), x.v); }
inline V8 vsqrt(V8 x) { return _mm512_sqrt_pd(x.v); }
inline V8 vsin(V8 x) { return _ZGVeN8v_sin(x.v); }
inline V8 vcos(V8 x) { return _ZGVeN8v_cos(x.v); }
inline V8 vatan(V8 x) { return _ZGVeN8v_atan(x.v); }

inline V8 to_single(V8 x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x.v)); }
inline V8 binade(V8 x) {
  return _mm512_and_pd(x.v, _mm512_castsi512_pd(_mm512_set1_epi64(0x7ff0000000000000)));
}
inline V8 signed_pi(V8 y) {
  return _mm512_or_pd(_mm512_and_pd(y.v, _mm512_set1_pd(-0.0)), _mm512_set1_pd(PI));
}

inline M8 m_and(M8 a, M8 b) { return {static_cast<__mmask8>(a.m & b.m)}; }
inline M8 m_or(M8 a, M8 b) { return {static_cast<__mmask8>(a.m | b.m)}; }
inline M8 m_not(M8 a) { return {static_cast<__mmask8>(~a.m)}; }
inline M8 lt(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline M8 le(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ)}; }
inline M8 gt(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)}; }
inline M8 ge(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ)}; }
inline V8 select(M8 m, V8 a, V8 b) { return _mm512_mask_blend_pd(m.m, b.v, a.v); }

// Sixteen points as two independent groups of eight: LPOINT and GPOINT are
// long chains of dependent steps, and two chains side by side keep the
// processor busy while each waits for its divisions, roots and functions.
struct V16 {
  V8 a, b;
  V16() = default;
  V16(double x) : a(x), b(x) {}
  V16(V8 x, V8 y) : a(x), b(y) {}
};
struct M16 {
  M8 a, b;
};

inline V16 operator+(V16 x, V16 y) { return {x.a + y.a, x.b + y.b}; }
inline V16 operator-(V16 x, V16 y) { return {x.a - y.a, x.b - y.b}; }
inline V16 operator*(V16 x, V16 y) { return {x.a * y.a, x.b * y.b}; }
inline V16 operator/(V16 x, V16 y) { return {x.a / y.a, x.b / y.b}; }
inline V16 operator-(V16 x) { return {-x.a, -x.b}; }
inline V16 vabs(V16 x) { return {vabs(x.a), vabs(x.b)}; }
inline V16 vsqrt(V16 x) { return {vsqrt(x.a), vsqrt(x.b)}; }
inline V16 vsin(V16 x) { return {vsin(x.a), vsin(x.b)}; }
inline V16 vcos(V16 x) { return {vcos(x.a), vcos(x.b)}; }
inline V16 vatan(V16 x) { return {vatan(x.a), vatan(x.b)}; }
inline V16 to_single(V16 x) { return {to_single(x.a), to_single(x.b)}; }
inline V16 binade(V16 x) { return {binade(x.a), binade(x.b)}; }
inline V16 signed_pi(V16 x) { return {signed_pi(x.a), signed_pi(x.b)}; }
inline M16 m_and(M16 x, M16 y) { return {m_and(x.a, y.a), m_and(x.b, y.b)}; }
inline M16 m_or(M16 x, M16 y) { return {m_or(x.a, y.a), m_or(x.b, y.b)}; }
inline M16 m_not(M16 x) { return {m_not(x.a), m_not(x.b)}; }
inline M16 lt(V16 x, V16 y) { return {lt(x.a, y.a), lt(x.b, y.b)}; }
inline M16 le(V16 x, V16 y) { return {le(x.a, y.a), le(x.b, y.b)}; }
inline M16 gt(V16 x, V16 y) { return {gt(x.a, y.a), gt(x.b, y.b)}; }
inline M16 ge(V16 x, V16 y) { return {ge(x.a, y.a), ge(x.b, y.b)}; }
inline V16 select(M16 m, V16 x, V16 y) { return {select(m.a, x.a, y.a), select(m.b, x.b, y.b)}; }
inline bool every(M16 m) { return (m.a.m & m.b.m) == 0xFF; }

constexpr std::size_t W = 16; // points per group
const M16 ALL{{0xFF}, {0xFF}};

// The lanes set in M, lane j as bit j.
inline unsigned lanes(M16 m) {
  return static_cast<unsigned>(m.a.m) | static_cast<unsigned>(m.b.m) << 8;
}

// The lanes below W.
inline unsigned first_lanes(std::size_t w) { return w >= 32 ? ~0u : (1u << w) - 1; }

// Eight inputs from ARRAY at points i .. i + w - 1 (step apart), the missing
// lanes repeating the first point.
inline V8 load8(const float *array, std::size_t step, std::size_t w) {
  if (w >= 8 && step == 1)
    return _mm512_cvtps_pd(_mm256_loadu_ps(array));
  if (step == 0 || w == 0)
    return V8(static_cast<double>(array[0]));
  if (step == 1)
    return _mm512_cvtps_pd(_mm256_mask_loadu_ps(_mm256_set1_ps(array[0]),
                                                static_cast<__mmask8>(first_lanes(w)), array));
  alignas(64) double x[8];
  for (std::size_t j = 0; j < 8; ++j)
    x[j] = array[(j < w ? j : 0) * step];
  return _mm512_load_pd(x);
}
// Sixteen inputs, the same way.
inline V16 load16(const float *array, std::size_t step, std::size_t w) {
  if (step == 0)
    return V16(static_cast<double>(array[0]));
  const V8 a = load8(array, step, w);
  return {a, w > 8 ? load8(array + 8 * step, step, w - 8) : a};
}

// The outputs of eight points: singles where GOOD holds, FAIL elsewhere;
// the status 0 or 1. The lanes set in KEEP are stored.
inline void store8(float *OUT1, float *OUT2, std::int32_t *ISTAT, M8 good, V8 x, V8 y, float fail,
                   __mmask8 keep) {
  const __m256 f = _mm256_set1_ps(fail);
  const __m256 o1 = _mm256_mask_blend_ps(good.m, f, _mm512_cvtpd_ps(x.v));
  const __m256 o2 = _mm256_mask_blend_ps(good.m, f, _mm512_cvtpd_ps(y.v));
  const __m256i st = _mm256_mask_blend_epi32(good.m, _mm256_set1_epi32(1), _mm256_setzero_si256());
  if (keep == 0xFF) {
    _mm256_storeu_ps(OUT1, o1);
    _mm256_storeu_ps(OUT2, o2);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(ISTAT), st);
    return;
  }
  _mm256_mask_storeu_ps(OUT1, keep, o1);
  _mm256_mask_storeu_ps(OUT2, keep, o2);
  _mm256_mask_storeu_epi32(ISTAT, keep, st);
}
// Sixteen points, the lanes of KEEP below w.
inline void store16(float *OUT1, float *OUT2, std::int32_t *ISTAT, M16 good, V16 x, V16 y,
                    float fail, unsigned keep, std::size_t w) {
  keep &= first_lanes(w);
  store8(OUT1, OUT2, ISTAT, good.a, x.a, y.a, fail, static_cast<__mmask8>(keep));
  if (w > 8)
    store8(OUT1 + 8, OUT2 + 8, ISTAT + 8, good.b, x.b, y.b, fail, static_cast<__mmask8>(keep >> 8));
}

// The points of one chunk, on a grid row (ROW) or not.
template <bool ROW>
std::size_t lp_chunk(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                     const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT, bool check,
                     Fallback *FB) {
  std::size_t nf = 0;
  // a grid row: the sine and cosine of its N-S angle once
  RowAngle<V16> row;
  if (ROW) {
    row.NSANG = V16(static_cast<double>(NSANG[0]));
    row.S = vsin(row.NSANG);
    row.C = vcos(row.NSANG);
  }
  for (std::size_t i = 0; i < n; i += W) {
    const std::size_t w = n - i < W ? n - i : W;
    const V16 ns = ROW ? row.NSANG : load16(NSANG + i * ns_step, ns_step, w);
    const V16 ew = load16(EWANG + i, 1, w);
    const LpPoint<V16, M16> r = lp_point<V16, M16, ROW>(k, ns, ew, ALL, row);
    const unsigned keep = check ? lanes(r.ok) : ~0u;
    const unsigned wide = lanes(r.wide);
    // the inputs of the points to recompute, before any output is stored
    for (unsigned m = ~keep & first_lanes(w); m != 0; m &= m - 1) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(m));
      FB[nf++] = {static_cast<std::uint32_t>(i + j), NSANG[(i + j) * ns_step], EWANG[i + j],
                  (wide >> j & 1) != 0};
    }
    store16(LAT + i, LON + i, ISTAT + i, r.located, r.LAT, r.LON, OFF_EARTH, keep, w);
  }
  return nf;
}

} // namespace

std::size_t lp_chunk_avx512(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                            const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                            bool check, Fallback *FB) {
  if (ns_step == 0 && n != 0)
    return lp_chunk<true>(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  return lp_chunk<false>(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
}

std::size_t ll_chunk_avx512(const Consts &k, std::size_t n, const float *LAT, const float *LON,
                            float *LINE, float *PIXEL, std::int32_t *ISTAT, bool check,
                            Fallback *FB) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < n; i += W) {
    const std::size_t w = n - i < W ? n - i : W;
    const V16 lat = load16(LAT + i, 1, w);
    const V16 lon = load16(LON + i, 1, w);
    const LlPoint<V16, M16> r = ll_point<V16, M16>(k, lat, lon, ALL);
    const unsigned keep = check ? lanes(r.ok) : ~0u;
    const unsigned wide = lanes(r.wide);
    for (unsigned m = ~keep & first_lanes(w); m != 0; m &= m - 1) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(m));
      FB[nf++] = {static_cast<std::uint32_t>(i + j), LAT[i + j], LON[i + j], (wide >> j & 1) != 0};
    }
    store16(LINE + i, PIXEL + i, ISTAT + i, r.visible, r.LINE, r.PIXEL, NOT_SEEN, keep, w);
  }
  return nf;
}

} // namespace geonav::fast
