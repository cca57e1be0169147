// Fast bulk navigation: the conversions of the bulk calls evaluated in double,
// scalar or four points at a time with AVX2, each point certified to give the
// routines' own results bit for bit, statuses included.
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
// the number of points recomputed by the routines (the model's chains).
#ifndef GEONAV_FAST_H
#define GEONAV_FAST_H

#include "model.h"

#include <cstddef>
#include <cstdint>

namespace geonav::fast {

// Evaluation of the double steps: Auto picks AVX2 where the processor has it
// (and FMA, which the vector library's AVX2 functions use), else Scalar.
// Avx2 on a processor without it falls back to Scalar.
enum class Path { Auto, Scalar, Avx2 };

// Whether this processor runs the AVX2 path.
bool avx2_available();

// N points from line/pixel to latitude/longitude of instrument INSTR (1 or 2)
// and flip IFLIP: point i has line LINE[i * line_step] (0 for a grid row) and
// pixel PIXEL[i]; LAT, LON, ISTAT as Model::lp_to_ll gives them. An output array may
// be the input array of the same points.
std::size_t lp_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                     const float *LINE, std::size_t line_step, const float *PIXEL, float *LAT,
                     float *LON, std::int32_t *ISTAT, Path path = Path::Auto);

// N points from scan angles to latitude/longitude: LPOINT(INSTR, IFLIP,
// NSANG[i], EWANG[i], LAT[i], LON[i], ISTAT[i]), as Model::lpoint gives them.
std::size_t scan_to_ll(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                       const float *NSANG, const float *EWANG, float *LAT, float *LON,
                       std::int32_t *ISTAT, Path path = Path::Auto);

// N points from latitude/longitude to line/pixel as Model::ll_to_lp gives
// them: GPOINT_SILENT, then, when its status is 0, EVSC2LPF; a hidden point
// gets LINE = PIXEL = 99999.0 with status 1. An output array may be the input array of the same
// points.
std::size_t ll_to_lp(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                     const float *LAT, const float *LON, float *LINE, float *PIXEL,
                     std::int32_t *ISTAT, Path path = Path::Auto);

} // namespace geonav::fast

#endif
