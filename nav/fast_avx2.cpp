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

#include <immintrin.h>

extern "C" {
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_tan(__m256d);
__m256d _ZGVdN4v_atan(__m256d);
__m256d _ZGVdN4vv_atan2(__m256d, __m256d);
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
inline V4 vtan(V4 x) { return _ZGVdN4v_tan(x.v); }
inline V4 vatan(V4 x) { return _ZGVdN4v_atan(x.v); }
inline V4 vatan2(V4 y, V4 x) { return _ZGVdN4vv_atan2(y.v, x.v); }

inline V4 to_single(V4 x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x.v)); }
inline M4 same_single(V4 a, V4 b) {
  const __m128i fa = _mm_castps_si128(_mm256_cvtpd_ps(a.v));
  const __m128i fb = _mm_castps_si128(_mm256_cvtpd_ps(b.v));
  return {_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(fa, fb)))};
}

inline M4 m_and(M4 a, M4 b) { return {_mm256_and_pd(a.m, b.m)}; }
inline M4 m_or(M4 a, M4 b) { return {_mm256_or_pd(a.m, b.m)}; }
inline M4 m_not(M4 a) { return {_mm256_xor_pd(a.m, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)))}; }
inline M4 lt(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline M4 le(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
inline M4 gt(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline M4 ge(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
inline V4 select(M4 m, V4 a, V4 b) { return _mm256_blendv_pd(b.v, a.v, m.m); }

const M4 ALL{_mm256_castsi256_pd(_mm256_set1_epi64x(-1))};

inline unsigned lanes(M4 m) { return static_cast<unsigned>(_mm256_movemask_pd(m.m)); }

// Four inputs from ARRAY at points i .. i + w - 1 (step apart), the missing
// lanes repeating the first point.
inline V4 load(const float *array, std::size_t step, std::size_t w) {
  if (w == 4 && step == 1)
    return _mm256_cvtps_pd(_mm_loadu_ps(array));
  if (step == 0)
    return V4(static_cast<double>(array[0]));
  alignas(32) double x[4];
  for (std::size_t j = 0; j < 4; ++j)
    x[j] = array[(j < w ? j : 0) * step];
  return _mm256_load_pd(x);
}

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
inline void outputs(M4 good, V4 x, V4 y, float fail, __m128 &out1, __m128 &out2,
                    __m128i &status) {
  // the low halves of the four 64-bit lane masks
  const __m256i m32 =
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(good.m), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  const __m128 mask = _mm_castsi128_ps(_mm256_castsi256_si128(m32));
  out1 = _mm_blendv_ps(_mm_set1_ps(fail), _mm256_cvtpd_ps(x.v), mask);
  out2 = _mm_blendv_ps(_mm_set1_ps(fail), _mm256_cvtpd_ps(y.v), mask);
  status = _mm_andnot_si128(_mm_castps_si128(mask), _mm_set1_epi32(1));
}

} // namespace

std::size_t lp_chunk_avx2(const Consts &k, std::size_t n, const float *NSANG,
                          std::size_t ns_step, const float *EWANG, float *LAT, float *LON,
                          std::int32_t *ISTAT, bool check, Fallback *FB) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    const std::size_t w = n - i < 4 ? n - i : 4;
    const V4 ns = load(NSANG + i * ns_step, ns_step, w);
    const V4 ew = load(EWANG + i, 1, w);
    const LpPoint<V4, M4> r = lp_point<V4, M4>(k, ns, ew, ALL);
    const unsigned keep = check ? lanes(r.ok) : 0xF;
    __m128 lat, lon;
    __m128i status;
    outputs(r.located, r.LAT, r.LON, 999999.0f, lat, lon, status);
    // the inputs of the points to recompute, before any output is stored
    for (std::size_t j = 0; j < w; ++j)
      if (!(keep >> j & 1))
        FB[nf++] = {static_cast<std::uint32_t>(i + j), NSANG[(i + j) * ns_step], EWANG[i + j]};
    store(LAT + i, LON + i, ISTAT + i, lat, lon, status, keep, w);
  }
  return nf;
}

std::size_t ll_chunk_avx2(const Consts &k, std::size_t n, const float *LAT, const float *LON,
                          float *LINE, float *PIXEL, std::int32_t *ISTAT, bool check,
                          Fallback *FB) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    const std::size_t w = n - i < 4 ? n - i : 4;
    const V4 lat = load(LAT + i, 1, w);
    const V4 lon = load(LON + i, 1, w);
    const LlPoint<V4, M4> r = ll_point<V4, M4>(k, lat, lon, ALL);
    const unsigned keep = check ? lanes(r.ok) : 0xF;
    __m128 line, pixel;
    __m128i status;
    outputs(r.visible, r.LINE, r.PIXEL, 99999.0f, line, pixel, status);
    for (std::size_t j = 0; j < w; ++j)
      if (!(keep >> j & 1))
        FB[nf++] = {static_cast<std::uint32_t>(i + j), LAT[i + j], LON[i + j]};
    store(LINE + i, PIXEL + i, ISTAT + i, line, pixel, status, keep, w);
  }
  return nf;
}

} // namespace geonav::fast
