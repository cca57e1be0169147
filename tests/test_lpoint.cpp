// Scan angles to earth location: the flip factor and the corrections, the
// centre of an ideal model, lines of sight that miss, graze or point away.
#include "geonav.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace geonav;
using geonav::testing::build_model;
using geonav::testing::driver_record;
using geonav::testing::ideal_record;
using geonav::testing::zero_origin_offset;

constexpr float OFFEARTH = 999999.0f;

struct Located {
  float lat, lon;
  std::int32_t istat;
  bool operator==(const Located &o) const {
    return std::bit_cast<std::uint32_t>(lat) == std::bit_cast<std::uint32_t>(o.lat) &&
           std::bit_cast<std::uint32_t>(lon) == std::bit_cast<std::uint32_t>(o.lon) &&
           istat == o.istat;
  }
};

Located locate(std::int32_t instr, std::int32_t iflip, float ns, float ew) {
  Located r{0.0f, 0.0f, 0};
  LPOINT(instr, iflip, ns, ew, r.lat, r.lon, r.istat);
  return r;
}

// Angle pairs across the earth disk as seen from the geostationary orbit.
const float ANGLES[][2] = {{0.0f, 0.0f}, {0.05f, -0.06f}, {-0.1f, 0.08f}, {0.09f, 0.1f}};

// Without misalignment and origin offset the corrections vanish: instrument
// and flip make no difference, bit for bit.
TEST(LpointFlip, NoMisalignmentNoOffsetIndependentOfInstrumentAndFlip) {
  build_model(driver_record(), 0);
  zero_origin_offset();
  for (const auto &a : ANGLES) {
    const Located base = locate(1, 1, a[0], a[1]);
    EXPECT_EQ(base.istat, 0);
    EXPECT_EQ(locate(1, -1, a[0], a[1]), base) << a[0] << " " << a[1];
    EXPECT_EQ(locate(2, 1, a[0], a[1]), base) << a[0] << " " << a[1];
    EXPECT_EQ(locate(2, -1, a[0], a[1]), base) << a[0] << " " << a[1];
  }
}

// Instrument 2 is mounted mirrored: its flip factor is the negated flag. Only
// the misalignment correction sees the flip factor.
TEST(LpointFlip, InstrumentTwoMirrorsTheFlip) {
  for (int i = 1; i <= 2; ++i) {
    INSTCOMM.EWREF(i) = 0.3f;
    INSTCOMM.EWCTR(i) = 0.2999f;
  }
  build_model(driver_record(), 0);
  for (const auto &a : ANGLES) {
    EXPECT_EQ(locate(1, -1, a[0], a[1]), locate(1, 1, a[0], a[1])) << "no misalignment";
  }
  build_model(driver_record(), 1);
  ASSERT_NE(ELCOMM.ROLLMIS, 0.0f);
  for (const auto &a : ANGLES) {
    EXPECT_EQ(locate(2, 1, a[0], a[1]), locate(1, -1, a[0], a[1])) << a[0] << " " << a[1];
    EXPECT_EQ(locate(2, -1, a[0], a[1]), locate(1, 1, a[0], a[1])) << a[0] << " " << a[1];
  }
  // the flip does matter once the instrument is misaligned
  EXPECT_FALSE(locate(1, 1, 0.1f, 0.1f) == locate(1, -1, 0.1f, 0.1f));
}

// The centre line of sight of an ideal equatorial model meets the earth at
// the subsatellite point.
TEST(LpointGeometry, CentreOfIdealModelIsTheSubsatellitePoint) {
  zero_origin_offset();
  for (float lon : {0.0f, -1.747405f, 2.5f, 3.1f}) {
    build_model(ideal_record(lon), 0);
    const Located r = locate(1, 1, 0.0f, 0.0f);
    EXPECT_EQ(r.istat, 0) << lon;
    EXPECT_EQ(r.lat, 0.0f) << lon;
    // single-precision node axes and earth point: a few units in the last
    // place of the longitude
    EXPECT_NEAR(r.lon, lon, 3e-7) << lon;
  }
}

// Lines of sight that do not meet the earth in front of the satellite, and
// arguments that cannot be located, give the off-earth value and status 1.
TEST(LpointFailure, NotLocated) {
  zero_origin_offset();
  build_model(driver_record(), 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pi = 3.14159265f;
  struct Row {
    const char *name;
    std::int32_t instr;
    float ns, ew;
  } rows[] = {
      {"beside the earth, north", 1, 0.3f, 0.0f},
      {"beside the earth, west", 2, 0.0f, -0.3f},
      {"pointing away from the earth", 1, pi, 0.0f},
      {"pointing away, E-W", 2, 0.0f, pi},
      {"NaN angle", 1, nan, 0.0f},
      {"instrument 0", 0, 0.0f, 0.0f},
      {"instrument 3", 3, 0.0f, 0.0f},
  };
  for (const Row &row : rows) {
    Located r{0.0f, 0.0f, 0};
    LPOINT(row.instr, 1, row.ns, row.ew, r.lat, r.lon, r.istat);
    EXPECT_EQ(r.istat, 1) << row.name;
    EXPECT_EQ(r.lat, OFFEARTH) << row.name;
    EXPECT_EQ(r.lon, OFFEARTH) << row.name;
  }
}

// A model whose earth point overflows single precision: the ray still meets
// the ellipsoid in double, but the point, and so the latitude, is not finite.
TEST(LpointFailure, IntersectionBeyondSinglePrecisionIsNotLocated) {
  zero_origin_offset();
  build_model(driver_record(), 1);
  const ElComm saved = ELCOMM;
  ELCOMM.SATPOS(1) = -1.93e106;
  // lines of sight whose far-away intersection has all three coordinates
  // beyond single precision
  const float angles[][2] = {{-3.0f, -2.99f}, {-3.0f, 0.2f}};
  for (const auto &a : angles) {
    Located r{0.0f, 0.0f, 0};
    LPOINT(1, 1, a[0], a[1], r.lat, r.lon, r.istat);
    EXPECT_EQ(r.istat, 1) << a[0] << " " << a[1];
    EXPECT_EQ(r.lat, OFFEARTH);
    EXPECT_EQ(r.lon, OFFEARTH);
  }
  ELCOMM = saved;
}

// A discriminant of magnitude below 1e-9 counts as zero: the line of sight
// grazes the earth and the tangent point is returned.
TEST(LpointFailure, GrazingThreshold) {
  zero_origin_offset();
  // satellite at (X, Y, 0) looking along -x: the ray runs at distance Y from
  // the polar axis and meets the equator tangentially when Y = 1; the
  // discriminant is 1 - Y^2
  const double X = 6.6;
  struct Row {
    const char *name;
    double y;
    std::int32_t istat;
    bool tangent;
  } rows[] = {
      {"just outside, within the threshold", 1.0 + 2e-10, 0, true},
      {"just inside, within the threshold", 1.0 - 2e-10, 0, true},
      {"outside, beyond the threshold", 1.0 + 1e-9, 1, false},
      {"inside, beyond the threshold", 1.0 - 1e-9, 0, false},
  };
  for (const Row &row : rows) {
    ElComm m{};
    m.SATPOS(1) = X;
    m.SATPOS(2) = row.y;
    m.QCONST = X * X + row.y * row.y - 1;
    m.INSTMAT(2, 1) = 1.0;
    m.INSTMAT(3, 2) = -1.0;
    m.INSTMAT(1, 3) = -1.0;
    ELCOMM = m;
    const Located r = locate(1, 1, 0.0f, 0.0f);
    EXPECT_EQ(r.istat, row.istat) << row.name;
    if (r.istat != 0) {
      EXPECT_EQ(r.lat, OFFEARTH) << row.name;
      continue;
    }
    EXPECT_EQ(r.lat, 0.0f) << row.name;
    const float quarter = static_cast<float>(std::atan2(1.0, 0.0));
    if (row.tangent) {
      EXPECT_EQ(r.lon, quarter) << row.name;
    } else {
      // the nearer of two intersections 2 * sqrt(2e-9) apart
      EXPECT_LT(r.lon, quarter - 1e-5) << row.name;
    }
  }
}

} // namespace
