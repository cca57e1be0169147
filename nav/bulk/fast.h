// Fast bulk navigation: the conversions of the bulk calls evaluated in double,
// one point at a time, four with AVX2 or eight with AVX-512, each point
// certified to give the routines' own results bit for bit, statuses included.
//
//   line/pixel -> latitude/longitude   EVLN, SCPX, then LPOINT
//   latitude/longitude -> line/pixel   GPOINT_SILENT, then EVSC2LPF
//
// At every value the routines round to single, the fast path checks that its
// double value lies farther from the nearest rounding boundary than its error
// bound; at every comparison that decides a status, that it lies farther from
// the threshold. A point that fails any check is recomputed by the routines
// on the same blocks (fast_kernel.h has the method, the kernels the bounds).
//
// The functions read only the model they are given (its blocks), and return
// the number of points recomputed by the routines (the model's chains). When
// WIDE is not null, it receives how many of those failed because an angle
// correction lies beyond the fast path's range (models whose misalignment
// reaches 0.05 rad, fast_kernel.h): fallbacks by design, not by chance.
#ifndef GEONAV_FAST_H
#define GEONAV_FAST_H

#include "model.h"

#include <cstddef>
#include <cstdint>

namespace geonav::fast {

// Evaluation of the double steps: Auto picks the widest the processor has,
// eight points at a time with AVX-512 (avx512f, dq and vl), else four with
// AVX2 (and FMA, which the vector library's AVX2 functions use), else
// Scalar. A vector path the processor lacks gives way to the next narrower
// one. Every path gives the same results, bit for bit.
enum class Path { Auto, Scalar, Avx2, Avx512 };

// Whether this processor runs the AVX2 path, and the AVX-512 path.
bool avx2_available();
bool avx512_available();

// N points from line/pixel to latitude/longitude of instrument INSTR (1 or 2)
// and flip IFLIP: point i has line LINE[i * line_step] (0 for a grid row) and
// pixel PIXEL[i]; LAT, LON, ISTAT as Model::lp_to_ll gives them. An output array may
// be the input array of the same points.
std::size_t lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                     const float *LINE, std::size_t line_step, const float *PIXEL, float *LAT,
                     float *LON, std::int32_t *ISTAT, Path path = Path::Auto,
                     std::size_t *wide = nullptr);

// N points from scan angles to latitude/longitude: LPOINT(INSTR, IFLIP,
// NSANG[i], EWANG[i], LAT[i], LON[i], ISTAT[i]), as Model::lpoint gives them.
std::size_t scan_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                       const float *NSANG, const float *EWANG, float *LAT, float *LON,
                       std::int32_t *ISTAT, Path path = Path::Auto, std::size_t *wide = nullptr);

// N points from latitude/longitude to line/pixel as Model::ll_to_lp gives
// them: GPOINT_SILENT, then, when its status is 0, EVSC2LPF; a hidden point
// gets LINE = PIXEL = 99999.0 with status 1. An output array may be the input array of the same
// points.
std::size_t ll_to_lp(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                     const float *LAT, const float *LON, float *LINE, float *PIXEL,
                     std::int32_t *ISTAT, Path path = Path::Auto, std::size_t *wide = nullptr);

} // namespace geonav::fast

#endif
