// Degrees at the edge of the library's users (the tool, the Python package),
// radians inside: the test driver's conversions, each evaluated in extended
// precision and rounded once.
#ifndef GEONAV_UNITS_H
#define GEONAV_UNITS_H

#include "numerics.h"

namespace geonav {

constexpr double DEG2RAD = 0.017453292519943295;
constexpr double RAD2DEG = 57.29577951308232;

// Degrees (double) to radians in a single, as the driver converts its points.
inline float radians(double degrees) { return num::F(num::ext(degrees) * DEG2RAD); }
// Radians (single) to degrees in a double, for the text streams and float64
// arrays.
inline double degrees(float radians) { return num::D(num::ext(radians) * RAD2DEG); }
// Radians (single) to degrees in a single, for the float32 grids.
inline float degrees_single(float radians) { return num::F(num::ext(radians) * RAD2DEG); }

} // namespace geonav

#endif
