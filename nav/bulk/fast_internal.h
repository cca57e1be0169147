// Internal: the pieces of the fast bulk path that its source files share,
// and the switches that only tests use.
#ifndef GEONAV_FAST_INTERNAL_H
#define GEONAV_FAST_INTERNAL_H

#include "fast.h"
#include "geonav.h"

#include <cstddef>
#include <cstdint>

namespace geonav::fast {

// The model and scan constants of one instrument and flip, widened to double.
// usable is false when a value lies outside the range the error analysis
// admits (then every point goes to the routines).
struct Consts {
  bool usable;
  double LINE0; // line origin, 4.5 or 2.5 (EVSC2LPF)
  double NSREF, NSLINE, EWREF, EWPIXL;
  double INV_NSLINE, INV_EWPIXL; // 1 / NSLINE, 1 / EWPIXL, each rounded once
  double d;                      // origin offset, the single of LPOINT and GPOINT
  double f;                      // flip factor, mirrored for instrument 2
  double PITCHMIS, ROLLMIS;
  double M[3][3]; // INSTMAT, M[i][j] = INSTMAT(i+1, j+1)
  double S[3];    // SATPOS
  double KS3;     // k * SATPOS(3), rounded to double
  double QCONST;
  // Bounds that hold for every point of the model (make_consts):
  double E_a, E_b, E_DELTA; // of a, b and DELTA in LPOINT
  double E_P_t[3];          // earth point i: E_t E_P_t[i] + |t| E_P_abs_t[i]
  double E_P_abs_t[3];
  double E_V[3]; // of V1, V2, V3 in GPOINT
};
Consts make_consts(const InstComm &inst, const ElComm &el, std::int32_t INSTR, std::int32_t IFLIP);

// A point that the fast path could not vouch for: its index in the chunk and
// its two inputs (scan angles, or latitude and longitude), kept because an
// output array may be the input array.
// wide: it failed because an angle correction lies beyond the fast path's
// range (fast_kernel.h, TURN_RANGE), a fallback by design.
struct Fallback {
  std::uint32_t index;
  float a, b;
  bool wide;
};

// Points per chunk of the kernels; the fallbacks of a chunk fit in an array
// of this size.
constexpr std::size_t CHUNK = 256;

// The kernels over one chunk of at most CHUNK points: they write the outputs
// of the certified points and list the others in FB, returning their count.
// NSANG[i * ns_step] is the N-S angle of point i (a grid row passes step 0).
// With check false every point is taken as certified (tests only).
std::size_t lp_chunk_scalar(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                            const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                            bool check, Fallback *FB);
std::size_t lp_chunk_avx2(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                          const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                          bool check, Fallback *FB);
std::size_t ll_chunk_scalar(const Consts &k, std::size_t n, const float *LAT, const float *LON,
                            float *LINE, float *PIXEL, std::int32_t *ISTAT, bool check,
                            Fallback *FB);
std::size_t ll_chunk_avx2(const Consts &k, std::size_t n, const float *LAT, const float *LON,
                          float *LINE, float *PIXEL, std::int32_t *ISTAT, bool check, Fallback *FB);
std::size_t lp_chunk_avx512(const Consts &k, std::size_t n, const float *NSANG, std::size_t ns_step,
                            const float *EWANG, float *LAT, float *LON, std::int32_t *ISTAT,
                            bool check, Fallback *FB);
std::size_t ll_chunk_avx512(const Consts &k, std::size_t n, const float *LAT, const float *LON,
                            float *LINE, float *PIXEL, std::int32_t *ISTAT, bool check,
                            Fallback *FB);

// The kernels of a resolved path (Scalar, Avx2 or Avx512).
std::size_t lp_chunk_on(Path path, const Consts &k, std::size_t n, const float *NSANG,
                        std::size_t ns_step, const float *EWANG, float *LAT, float *LON,
                        std::int32_t *ISTAT, bool check, Fallback *FB);
std::size_t ll_chunk_on(Path path, const Consts &k, std::size_t n, const float *LAT,
                        const float *LON, float *LINE, float *PIXEL, std::int32_t *ISTAT,
                        bool check, Fallback *FB);

// The path that runs for PATH on this processor: Auto stands for the widest
// one it has (or the one a test forced), and a vector path it lacks gives
// way to the next narrower one.
Path resolve(Path path);

// Whether the checks run; false only in tests that show what they catch.
bool checks_enabled();

} // namespace geonav::fast

namespace geonav {
// Test-only: turn the certification checks off (true) or back on (false).
// Without them the fast path returns its double results unverified.
void fast_testing_disable_checks(bool disable);
// Test-only: the path that fast::Path::Auto stands for, so that the bulk
// calls run on it; Auto restores the processor's widest.
void fast_testing_force_path(fast::Path path);
} // namespace geonav

#endif
