// GATT: one attitude angle series of the orbit-and-attitude record.
//
// The series is a mean value, plus an exponential term, plus up to 15
// harmonic sinusoids of the series angle, plus up to 4 sinusoids weighted by
// an integer power of the angle's distance from an origin. Each term is added
// to a running single sum that is rounded after every term.
//
//   KBLOCK  in, 32-bit integer: word number of the block's first word
//           (62, 117, 172, 227 or 282)
//   OAREC   in, the 336-word orbit-and-attitude record
//   ATTANG  in, single, rad: angle argument of the series
//   EXPTIM  in, single, min: time since the start of the exponential term
//   value   single, rad: the series value
//
// A harmonic count above 15 or a power-weighted count above 4 marks a
// corrupt block: no word beyond the two counts is read and the value is a
// quiet NaN. Counts of 0 or below add no term of their kind. A KBLOCK whose
// 55 words do not all lie in the record reads nothing and gives a quiet NaN.
//
// Reads no shared block.
#include "geonav.h"
#include "numerics.h"

#include <cstdint>
#include <limits>

namespace geonav {

namespace {

using namespace num;

// X to the integer power N by repeated squaring in extended precision: the
// bits of N from the lowest up, the running power squared at each step, the
// result multiplied by it for each set bit. N = 0 gives 1 for every X; a
// negative N works from the extended reciprocal of X.
ext ipow(float X, std::int32_t N) {
  ext base = N < 0 ? 1 / ext(X) : ext(X);
  std::uint32_t bits = N < 0 ? 0u - static_cast<std::uint32_t>(N) : static_cast<std::uint32_t>(N);
  ext result = 1;
  while (bits != 0) {
    if (bits & 1u)
      result = result * base;
    bits >>= 1;
    base = base * base;
  }
  return result;
}

} // namespace

float GATT(const std::int32_t &KBLOCK, const OaRecord &OAREC, const float &ATTANG,
           const float &EXPTIM) {
  using namespace num;

  // a block must lie wholly inside the record
  if (KBLOCK < 1 || KBLOCK > OaRecord::WORDS - oa::BLOCK_WORDS + 1)
    return std::numeric_limits<float>::quiet_NaN();

  // counts of harmonic and power-weighted sinusoids; beyond the block's room
  // the block is corrupt
  const std::int32_t N = OAREC.integer(KBLOCK + oa::NHARM);
  const std::int32_t M = OAREC.integer(KBLOCK + oa::NPOWER);
  if (N > oa::MAXHARM || M > oa::MAXPOWER)
    return std::numeric_limits<float>::quiet_NaN();

  // mean value
  float S = OAREC(KBLOCK + oa::MEAN);

  // exponential term, from its start on and with a positive time constant
  const float TAU = OAREC(KBLOCK + oa::EXPTAU);
  if (TAU > 0 && EXPTIM >= 0) {
    const float ARG = F(-(ext(EXPTIM) / TAU));
    S = F(ext(S) + ext(OAREC(KBLOCK + oa::EXPAMP)) * EXP(ARG));
  }

  // harmonic sinusoids
  for (std::int32_t i = 1; i <= N; ++i) {
    const float ARG = F(ext(i) * ATTANG + OAREC(KBLOCK + oa::HARMPHASE(i)));
    S = F(ext(S) + ext(OAREC(KBLOCK + oa::HARMAMP(i))) * COS(ARG));
  }

  // power-weighted sinusoids
  for (std::int32_t j = 1; j <= M; ++j) {
    const int b = KBLOCK + oa::PWGROUP(j);
    const std::int32_t k = OAREC.integer(b + oa::PWMULT);
    const std::int32_t n = OAREC.integer(b + oa::PWPOWER);
    const float BASE = F(ext(ATTANG) - OAREC(b + oa::PWORIGIN));
    const float W = F(ext(OAREC(b + oa::PWAMP)) * ipow(BASE, n));
    const float ARG = F(ext(k) * ATTANG + OAREC(b + oa::PWPHASE));
    S = F(ext(S) + ext(W) * COS(ARG));
  }

  return S;
}

} // namespace geonav
