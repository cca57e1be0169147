// The fast kernels four points at a time with AVX2 and glibc's vector math
// library (libmvec, reached through -lm). This file alone is compiled with
// -mavx2 -mfma; it is called only on a processor that has both
// (fast::avx2_available). Everything in it has internal linkage, so no inline
// function compiled for AVX2 can stand in for the scalar build's copy.
//
// The vector functions are glibc's documented 4-wide AVX2 variants, within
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

extern "C" {
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_atan(__m256d);
}

namespace geonav::fast {
namespace {

// Four doubles, and four lane masks (all bits set: true).
struct V4 {
  __m256d v;
  V4() = default;
  V4(double x) : v(_mm256_set1_pd(x)) {}
  V4(__m256d x) : v(x) {}
};
struct M4 {
  __m256d m;
};

inline V4 operator+(V4 a, V4 b) { return _mm256_add_pd(a.v, b.v); }
inline V4 operator-(V4 a, V4 b) { return _mm256_sub_pd(a.v, b.v); }
inline V4 operator*(V4 a, V4 b) { return _mm256_mul_pd(a.v, b.v); }
inline V4 operator/(V4 a, V4 b) { return _mm256_div_pd(a.v, b.v); }
inline V4 operator-(V4 a) { return _mm256_xor_pd(a.v, _mm256_set1_pd(-0.0)); }

inline V4 vabs(V4 x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v); }
inline V4 vsqrt(V4 x) { return _mm256_sqrt_pd(x.v); }
inline V4 vsin(V4 x) { return _ZGVdN4v_sin(x.v); }
inline V4 vcos(V4 x) { return _ZGVdN4v_cos(x.v); }
inline V4 vatan(V4 x) { return _ZGVdN4v_atan(x.v); }

inline V4 to_single(V4 x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x.v)); }
inline V4 binade(V4 x) {
  return _mm256_and_pd(x.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000)));
}
inline V4 signed_pi(V4 y) {
  return _mm256_or_pd(_mm256_and_pd(y.v, _mm256_set1_pd(-0.0)), _mm256_set1_pd(PI));
}

inline M4 m_and(M4 a, M4 b) { return {_mm256_and_pd(a.m, b.m)}; }
inline M4 m_or(M4 a, M4 b) { return {_mm256_or_pd(a.m, b.m)}; }
inline M4 m_not(M4 a) { return {_mm256_xor_pd(a.m, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)))}; }
inline M4 lt(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline M4 le(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
inline M4 gt(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline M4 ge(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
inline V4 select(M4 m, V4 a, V4 b) { return _mm256_blendv_pd(b.v, a.v, m.m); }

// Eight points as two independent groups of four: LPOINT and GPOINT are
// long chains of dependent steps, and two chains side by side keep the
// processor busy while each waits for its divisions, roots and functions.
struct V8 {
  V4 a, b;
  V8() = default;
  V8(double x) : a(x), b(x) {}
  V8(V4 x, V4 y) : a(x), b(y) {}
};
struct M8 {
  M4 a, b;
};

inline V8 operator+(V8 x, V8 y) { return {x.a + y.a, x.b + y.b}; }
inline V8 operator-(V8 x, V8 y) { return {x.a - y.a, x.b - y.b}; }
inline V8 operator*(V8 x, V8 y) { return {x.a * y.a, x.b * y.b}; }
inline V8 operator/(V8 x, V8 y) { return {x.a / y.a, x.b / y.b}; }
inline V8 operator-(V8 x) { return {-x.a, -x.b}; }
inline V8 vabs(V8 x) { return {vabs(x.a), vabs(x.b)}; }
inline V8 vsqrt(V8 x) { return {vsqrt(x.a), vsqrt(x.b)}; }
inline V8 vsin(V8 x) { return {vsin(x.a), vsin(x.b)}; }
inline V8 vcos(V8 x) { return {vcos(x.a), vcos(x.b)}; }
inline V8 vatan(V8 x) { return {vatan(x.a), vatan(x.b)}; }
inline V8 to_single(V8 x) { return {to_single(x.a), to_single(x.b)}; }
inline V8 binade(V8 x) { return {binade(x.a), binade(x.b)}; }
inline V8 signed_pi(V8 x) { return {signed_pi(x.a), signed_pi(x.b)}; }
inline M8 m_and(M8 x, M8 y) { return {m_and(x.a, y.a), m_and(x.b, y.b)}; }
inline M8 m_or(M8 x, M8 y) { return {m_or(x.a, y.a), m_or(x.b, y.b)}; }
inline M8 m_not(M8 x) { return {m_not(x.a), m_not(x.b)}; }
inline M8 lt(V8 x, V8 y) { return {lt(x.a, y.a), lt(x.b, y.b)}; }
inline M8 le(V8 x, V8 y) { return {le(x.a, y.a), le(x.b, y.b)}; }
inline M8 gt(V8 x, V8 y) { return {gt(x.a, y.a), gt(x.b, y.b)}; }
inline M8 ge(V8 x, V8 y) { return {ge(x.a, y.a), ge(x.b, y.b)}; }
inline V8 select(M8 m, V8 x, V8 y) { return {select(m.a, x.a, y.a), select(m.b, x.b, y.b)}; }
inline bool every(M8 m) { return _mm256_movemask_pd(_mm256_and_pd(m.a.m, m.b.m)) == 0xF; }

const M4 ALL4{_mm256_castsi256_pd(_mm256_set1_epi64x(-1))};
const M8 ALL{ALL4, ALL4};

inline unsigned lanes(M4 m) { return static_cast<unsigned>(_mm256_movemask_pd(m.m)); }

// Stores the lanes of OUT (singles) and STATUS whose bit is set in KEEP.
inline void store(float *OUT1, float *OUT2, std::int32_t *ISTAT, __m128 out1, __m128 out2,
                  __m128i status, unsigned keep, std::size_t w) {
  if (keep == 0xF && w == 4) {
    _mm_storeu_ps(OUT1, out1);
    _mm_storeu_ps(OUT2, out2);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ISTAT), status);
    return;
  }
  alignas(16) float a[4], b[4];
  alignas(16) std::int32_t s[4];
  _mm_store_ps(a, out1);
  _mm_store_ps(b, out2);
  _mm_store_si128(reinterpret_cast<__m128i *>(s), status);
  for (std::size_t j = 0; j < w; ++j)
    if (keep >> j & 1) {
      OUT1[j] = a[j];
      OUT2[j] = b[j];
      ISTAT[j] = s[j];
    }
}

// Outputs of four points: the singles where GOOD is set, FAIL elsewhere, and
// the status 0 or 1.
inline void outputs(M4 good, V4 x, V4 y, float fail, __m128 &out1, __m128 &out2, __m128i &status) {
  // the low halves of the four 64-bit lane masks
  const __m256i m32 = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(good.m),
                                                  _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  const __m128 mask = _mm_castsi128_ps(_mm256_castsi256_si128(m32));
  out1 = _mm_blendv_ps(_mm_set1_ps(fail), _mm256_cvtpd_ps(x.v), mask);
  out2 = _mm_blendv_ps(_mm_set1_ps(fail), _mm256_cvtpd_ps(y.v), mask);
  status = _mm_andnot_si128(_mm_castps_si128(mask), _mm_set1_epi32(1));
}

// Eight inputs from ARRAY at points i .. i + w - 1 (step apart), the missing
// lanes repeating the first point.
inline V8 load8(const float *array, std::size_t step, std::size_t w) {
  if (w == 8 && step == 1)
    return {_mm256_cvtps_pd(_mm_loadu_ps(array)), _mm256_cvtps_pd(_mm_loadu_ps(array + 4))};
  if (step == 0)
    return V8(static_cast<double>(array[0]));
  alignas(32) double x[8];
  for (std::size_t j = 0; j < 8; ++j)
    x[j] = array[(j < w ? j : 0) * step];
  return {_mm256_load_pd(x), _mm256_load_pd(x + 4)};
}

inline unsigned lanes(M8 m) { return lanes(m.a) | lanes(m.b) << 4; }

// The outputs of eight points: singles where GOOD holds, FAIL elsewhere;
// the status 0 or 1. The lanes set in KEEP are stored.
inline void store8(float *OUT1, float *OUT2, std::int32_t *ISTAT, M8 good, V8 x, V8 y, float fail,
                   unsigned keep, std::size_t w) {
  __m128 o1[2], o2[2];
  __m128i st[2];
  outputs(good.a, x.a, y.a, fail, o1[0], o2[0], st[0]);
  outputs(good.b, x.b, y.b, fail, o1[1], o2[1], st[1]);
  for (std::size_t h = 0; h < 2 && 4 * h < w; ++h) {
    const std::size_t wh = w - 4 * h < 4 ? w - 4 * h : 4;
    store(OUT1 + 4 * h, OUT2 + 4 * h, ISTAT + 4 * h, o1[h], o2[h], st[h], keep >> 4 * h & 0xF, wh);
  }
}

} // namespace

namespace {

// The points of one chunk, on a grid row (ROW) or not.
template <bool ROW>
std::size_t lp_chunk(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                     const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT, bool check,
                     Fallback *FB) {
  std::size_t nf = 0;
  // a grid row: the sine and cosine of its N-S angle once
  RowAngle<V8> row;
  if (ROW) {
    row.NSANG = V8(static_cast<double>(NSANG[0]));
    row.S = vsin(row.NSANG);
    row.C = vcos(row.NSANG);
  }
  for (std::size_t i = 0; i < n; i += 8) {
    const std::size_t w = n - i < 8 ? n - i : 8;
    const V8 ns = ROW ? row.NSANG : load8(NSANG + i * ns_step, ns_step, w);
    const V8 ew = load8(EWANG + i, 1, w);
    const LpPoint<V8, M8> r = lp_point<V8, M8, ROW>(k, ns, ew, ALL, row);
    const unsigned keep = check ? lanes(r.ok) : 0xFF;
    const unsigned wide = lanes(r.wide);
    // the inputs of the points to recompute, before any output is stored
    for (std::size_t j = 0; j < w; ++j)
      if (!(keep >> j & 1))
        FB[nf++] = {static_cast<std::uint32_t>(i + j), NSANG[(i + j) * ns_step], EWANG[i + j],
                    (wide >> j & 1) != 0};
    store8(LAT + i, LON + i, ISTAT + i, r.located, r.LAT, r.LON, OFF_EARTH, keep, w);
  }
  return nf;
}

} // namespace

std::size_t lp_chunk_avx2(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                          const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                          bool check, Fallback *FB) {
  if (ns_step == 0 && n != 0)
    return lp_chunk<true>(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
  return lp_chunk<false>(k, n, NSANG, ns_step, EWANG, LAT, LON, ISTAT, check, FB);
}

std::size_t ll_chunk_avx2(const Consts &k, std::size_t n, const float *LAT, const float *LON,
                          float *LINE, float *PIXEL, std::int32_t *ISTAT, bool check,
                          Fallback *FB) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < n; i += 8) {
    const std::size_t w = n - i < 8 ? n - i : 8;
    const V8 lat = load8(LAT + i, 1, w);
    const V8 lon = load8(LON + i, 1, w);
    const LlPoint<V8, M8> r = ll_point<V8, M8>(k, lat, lon, ALL);
    const unsigned keep = check ? lanes(r.ok) : 0xFF;
    const unsigned wide = lanes(r.wide);
    for (std::size_t j = 0; j < w; ++j)
      if (!(keep >> j & 1))
        FB[nf++] = {static_cast<std::uint32_t>(i + j), LAT[i + j], LON[i + j],
                    (wide >> j & 1) != 0};
    store8(LINE + i, PIXEL + i, ISTAT + i, r.visible, r.LINE, r.PIXEL, NOT_SEEN, keep, w);
  }
  return nf;
}

} // namespace geonav::fast
