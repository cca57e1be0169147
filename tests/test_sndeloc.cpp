// Detector earth location with the test driver's inputs: the two orientation
// passes, the detector pattern, and a detector that misses the earth.
#include "geonav.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace geonav;
using geonav::testing::build_model;
using geonav::testing::driver_record;

const std::int32_t ICX = 1, INCX = 2715, ICY = 5, INCY = 2580;
const float SVX = -2.1e-5f, SVY = 1.4e-5f;

Mat42 driver_offsets() {
  Mat42 d{};
  const float ew[4] = {2.8e-5f, 5.6e-5f, -2.8e-5f, -5.6e-5f};
  const float ns[4] = {8.4e-5f, 1.12e-4f, 1.4e-5f, 4.2e-5f};
  for (int i = 1; i <= 4; ++i) {
    d(i, 1) = ew[i - 1];
    d(i, 2) = ns[i - 1];
  }
  return d;
}

// The scan constants of a pass: instrument 2's reference increments are 1402
// in the first pass and 1403 in the second.
void set_pass_constants(std::int32_t iflip) {
  const std::int32_t c4 = 4, c2 = 2, i1 = 3068, i2 = iflip == 1 ? 1402 : 1403;
  SETCONS(c4, i1, c2, i1, c4, i2, c2, i2);
}

Mat42 locate_detectors(std::int32_t iflip, const Mat42 &doff) {
  set_pass_constants(iflip);
  build_model(driver_record(), 1);
  Mat42 detll{};
  SNDELOC(iflip, ICX, INCX, ICY, INCY, SVX, SVY, doff, detll);
  return detll;
}

// The second pass counts from the far ends of the ranges and negates the
// servo errors: its array centre has the angles of the first with opposite
// signs, 3983 N-S and -1492 E-W increments plus the servo errors. The
// pattern turns through FLIP x NS0, whose sine keeps its sign, and the E-W
// offsets alternate starting on the negative side. Each detector must lie
// where LPOINT puts the angles worked out that way.
TEST(SndelocPasses, MirroredCentreAndTurnedPattern) {
  const Mat42 doff = driver_offsets();
  for (std::int32_t iflip : {1, -1}) {
    const Mat42 detll = locate_detectors(iflip, doff);
    const InstComm &C = INSTCOMM;
    const double ns0 = iflip * (3983.0 * C.NSINC(2) + SVY);
    const double ew0 = iflip * (-1492.0 * C.EWINC(2) + SVX);
    const double srot = std::sin(ns0) * iflip;
    const double crot = std::cos(ns0);
    EXPECT_GT(srot, 0.0) << iflip;
    for (int i = 1; i <= 4; ++i) {
      const double dns = (2.5 - i) * C.NSLINE(2) + doff(i, 2);
      const double dew = doff(i, 1) + (i % 2 == 1 ? -2.0 : 2.0) * C.EWPIXL(2);
      const float ns = static_cast<float>(dns * crot + ns0 + dew * srot);
      const float ew = static_cast<float>(ew0 - dns * srot + dew * crot);
      float lat = 0.0f, lon = 0.0f;
      std::int32_t istat = 1;
      LPOINT(2, iflip, ns, ew, lat, lon, istat);
      ASSERT_EQ(istat, 0) << iflip << " detector " << i;
      // the worked-out angles differ from the routine's by a few units in the
      // last place of a single (about 2e-8 rad), which moves the point on
      // the ground by up to ten times that
      EXPECT_NEAR(detll(i, 1), lat, 1e-6) << iflip << " detector " << i;
      EXPECT_NEAR(detll(i, 2), lon, 1e-6) << iflip << " detector " << i;
    }
  }
}

// A detector whose line of sight misses the earth gets the off-earth value in
// both entries; the others are located as before.
TEST(SndelocPasses, DetectorOffTheEarth) {
  const Mat42 doff = driver_offsets();
  for (std::int32_t iflip : {1, -1}) {
    const Mat42 base = locate_detectors(iflip, doff);
    Mat42 wide = doff;
    wide(3, 2) = 0.3f; // far beyond the earth's angular radius of 0.15 rad
    const Mat42 detll = locate_detectors(iflip, wide);
    for (int i = 1; i <= 4; ++i) {
      if (i == 3) {
        EXPECT_EQ(detll(i, 1), 999999.0f) << iflip;
        EXPECT_EQ(detll(i, 2), 999999.0f) << iflip;
        continue;
      }
      EXPECT_LT(std::fabs(detll(i, 1)), 2.0f) << iflip << " detector " << i;
      EXPECT_EQ(detll(i, 1), base(i, 1)) << iflip << " detector " << i;
      EXPECT_EQ(detll(i, 2), base(i, 2)) << iflip << " detector " << i;
    }
  }
}

// Counts far outside the scan range wrap in 32-bit arithmetic instead of
// being undefined (the sanitizer build checks this): every detector misses
// the earth or is located, and none is left unwritten.
TEST(SndelocPasses, HugeCountsWrap) {
  const std::int32_t big = 2147483647, low = -2147483647 - 1;
  Mat42 detll{};
  for (std::int32_t iflip : {1, -1}) {
    set_pass_constants(iflip);
    build_model(driver_record(), 1);
    SNDELOC(iflip, big, big, low, big, SVX, SVY, driver_offsets(), detll);
    for (int i = 1; i <= 4; ++i)
      EXPECT_TRUE(detll(i, 1) == 999999.0f || std::fabs(detll(i, 1)) < 2.0f) << iflip << " " << i;
  }
}

} // namespace
