// The constants of the navigation formulas and the failure values the
// routines report, each written once with its width. The routines, the
// models, the bulk calls and the front ends use these names.
#ifndef GEONAV_CONSTANTS_H
#define GEONAV_CONSTANTS_H

#include <cstdint>

namespace geonav {

// Failure values. LPOINT and SNDELOC give OFF_EARTH as the latitude and
// longitude of a line of sight that misses the earth; GPOINT gives NOT_SEEN
// as the scan angles of a point on the far side, and the line/pixel chain
// the same as the line and pixel.
constexpr float OFF_EARTH = 999999.0f;
constexpr float NOT_SEEN = 99999.0f;

namespace num {

// Ellipsoid factor k: the squared ratio of equatorial to polar radius, as the
// single 1.00673961639404296875 everywhere.
constexpr float K = 1.0067396f;

// GPOINT's series in w = LATC1 sin^2(latitude): the geodetic to geocentric
// latitude, (1 - SER1 w + SER2 w^2) sin / k, and with RADC sin^2 in place of
// w the local earth radius in equatorial radii.
constexpr float LATC1 = -0.013344266f;
constexpr float SER1 = 0.5f;
constexpr float SER2 = 0.375f;
constexpr float RADC = 0.0067396164f;

// LPOINT: a discriminant of smaller magnitude is a grazing line of sight and
// counts as 0 (the ray touches the ellipsoid).
constexpr double GRAZING = 1e-9;

// The line origin: the line number whose N-S scan angle is NSREF(INSTR), 4.5
// for instrument 1 and 2.5 for instrument 2 (EVLN and EVSC2LPF test for
// instrument 1 only).
constexpr double line_origin(std::int32_t INSTR) { return INSTR == 1 ? 4.5 : 2.5; }

// The flip factor f of the misalignment correction: the orientation flag as
// a single, mirrored for instrument 2.
constexpr float flip_factor(std::int32_t INSTR, std::int32_t IFLIP) {
  const float f = static_cast<float>(IFLIP);
  return INSTR == 2 ? -f : f;
}

} // namespace num
} // namespace geonav

#endif
