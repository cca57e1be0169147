// Internal: the evaluation type and the elementary functions of the
// navigation formulas, so that every rounding point is visible in the code.
//
// Each formula is evaluated in the x87 extended format (64-bit significand)
// and rounded once where its result is stored into a float or double.
// A single-precision elementary function of one argument takes a float (the
// caller rounds the argument, with F() where it is an expression) and returns
// the extended result unrounded, to be used inside the expression that calls
// it. The two-argument arctangent works in double and rounds to single.
#ifndef GEONAV_NUMERICS_H
#define GEONAV_NUMERICS_H

#include "constants.h"

#include <cmath>

namespace geonav::num {

using ext = long double;
static_assert(sizeof(ext) >= 10 && __LDBL_MANT_DIG__ == 64,
              "navigation formulas need the 80-bit extended format");

// The ellipsoid factor num::K, the failure values and the other constants:
// constants.h.

// Round an extended value to single, or to double, at a point the formula names.
inline float F(ext x) { return static_cast<float>(x); }
inline double D(ext x) { return static_cast<double>(x); }

// Single-precision functions of a single argument. Only a float is accepted,
// so an argument cannot be passed unrounded by mistake.
inline ext SIN(float x) { return sinl(static_cast<ext>(x)); }
inline ext COS(float x) { return cosl(static_cast<ext>(x)); }
inline ext TAN(float x) { return tanl(static_cast<ext>(x)); }
inline ext ATAN(float x) { return atanl(static_cast<ext>(x)); }
inline ext EXP(float x) { return expl(static_cast<ext>(x)); }
template <class T> ext SIN(T) = delete;
template <class T> ext COS(T) = delete;
template <class T> ext TAN(T) = delete;
template <class T> ext ATAN(T) = delete;
template <class T> ext EXP(T) = delete;

// Square root of the argument as the formula states it, in extended precision.
inline ext SQRT(ext x) { return sqrtl(x); }

// Two-argument arctangent of two singles, evaluated in double, rounded to single.
inline float ATAN2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
template <class T, class U> float ATAN2(T, U) = delete;

} // namespace geonav::num

#endif
