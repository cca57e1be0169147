// Earth location to scan angles: visibility, failure values, the earth point
// on the equator, agreement with an independent geometric computation, the
// round trip through LPOINT and the trace lines.
#include "geonav.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

namespace {

using namespace geonav;
using geonav::testing::build_model;
using geonav::testing::driver_record;
using geonav::testing::ideal_record;
using geonav::testing::TraceCapture;
using geonav::testing::zero_origin_offset;

constexpr float HIDDEN = 99999.0f;
constexpr double KD = static_cast<double>(1.0067396f);
constexpr double DEG = 0.017453292519943295;

struct Seen {
  float ns, ew;
  std::int32_t istat;
  float g;
};

Seen see(std::int32_t instr, std::int32_t iflip, float lat, float lon) {
  Seen r{0.0f, 0.0f, 0, 0.0f};
  GPOINT_SILENT(instr, iflip, lat, lon, r.ns, r.ew, r.istat, r.g);
  return r;
}

// Points that are not seen: on the far side, behind an instrument that does
// not look at the earth, a NaN latitude, an unknown instrument.
TEST(GpointFailure, NotSeen) {
  zero_origin_offset();
  const float lon0 = -1.747405f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  OaRecord turned = ideal_record(lon0);
  turned.set(oa::REFROLL, 3.14159265f); // instrument frame turned half round
  struct Row {
    const char *name;
    OaRecord record;
    std::int32_t instr;
    float lat, lon;
    bool far_side; // g > 0
  } rows[] = {
      {"far side", ideal_record(lon0), 1, 0.0f, lon0 + 3.0f, true},
      {"far side, high latitude", ideal_record(lon0), 2, -1.2f, lon0 + 2.0f, true},
      {"instrument looking away", turned, 1, 0.0f, lon0, false},
      {"NaN latitude", ideal_record(lon0), 1, nan, lon0, false},
      {"instrument 0", ideal_record(lon0), 0, 0.0f, lon0, false},
      {"instrument 3", ideal_record(lon0), 3, 0.0f, lon0, false},
  };
  for (const Row &row : rows) {
    build_model(row.record, 0);
    const Seen r = see(row.instr, 1, row.lat, row.lon);
    EXPECT_EQ(r.istat, 1) << row.name;
    EXPECT_EQ(r.ns, HIDDEN) << row.name;
    EXPECT_EQ(r.ew, HIDDEN) << row.name;
    if (row.far_side) {
      EXPECT_GT(r.g, 0.0f) << row.name;
    }
  }
}

// A corrupt model whose attitude or misalignment angles come out non-finite
// must not give a visible point: the far-side guards see only the satellite
// position and one column of INSTMAT, the angles enter after them.
TEST(GpointFailure, CorruptModelIsNotSeen) {
  zero_origin_offset();
  const float lon0 = -1.3089969f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const int yaw_group = oa::YAW_BLOCK + oa::PWGROUP(1);
  struct Row {
    const char *name;
    std::int32_t imc;
    int word;           // word patched with a real
    float value;        //   its value
    int power_word = 0; // with IMC 1: one power-weighted sinusoid of this power
  } rows[] = {
      {"reference yaw NaN", 0, oa::REFYAWANG, nan},
      {"reference yaw Inf", 1, oa::REFYAWANG, inf},
      {"yaw series mean NaN", 1, oa::YAW_BLOCK + oa::MEAN, nan},
      {"roll misalignment mean NaN", 1, oa::ROLLMIS_BLOCK + oa::MEAN, nan},
      {"pitch misalignment mean Inf", 1, oa::PITCHMIS_BLOCK + oa::MEAN, inf},
      {"yaw power INT32_MIN", 1, yaw_group + oa::PWAMP, 1e-5f, yaw_group + oa::PWPOWER},
  };
  for (const Row &row : rows) {
    OaRecord rec = ideal_record(lon0);
    rec.set(row.word, row.value);
    if (row.power_word != 0) {
      rec.set_integer(oa::YAW_BLOCK + oa::NPOWER, 1);
      rec.set_integer(row.power_word, std::numeric_limits<std::int32_t>::min());
      rec.set(yaw_group + oa::PWORIGIN, 0.5f);
    }
    build_model(rec, row.imc);
    for (std::int32_t instr : {1, 2}) {
      const Seen r = see(instr, 1, 0.1f, lon0 + 0.1f);
      EXPECT_EQ(r.istat, 1) << row.name;
      EXPECT_EQ(r.ns, HIDDEN) << row.name;
      EXPECT_EQ(r.ew, HIDDEN) << row.name;
    }
  }
}

// The limb: g exactly 0 is still visible, the next representable step
// beyond it is not. The satellite sits at x = 1 looking along -y, so the
// point (1, 0, 0) lies exactly on its horizon.
TEST(GpointFailure, Limb) {
  zero_origin_offset();
  struct Row {
    const char *name;
    double x;
    std::int32_t istat;
  } rows[] = {
      {"on the limb", 1.0, 0},
      {"just behind the limb", 1.0 - 0x1p-20, 1},
  };
  for (const Row &row : rows) {
    ElComm m{};
    m.SATPOS(1) = row.x;
    m.SATPOS(2) = 5.0;
    m.INSTMAT(1, 1) = 1.0;
    m.INSTMAT(3, 2) = 1.0;
    m.INSTMAT(2, 3) = -1.0;
    ELCOMM = m;
    const Seen r = see(1, 1, 0.0f, 0.0f);
    EXPECT_EQ(r.istat, row.istat) << row.name;
    EXPECT_EQ(r.g, static_cast<float>(1.0 - row.x)) << row.name;
    if (row.istat == 0) {
      EXPECT_EQ(r.ns, 0.0f) << row.name;
      EXPECT_EQ(r.ew, 0.0f) << row.name;
    }
  }
}

// On the equator the latitude series gives s = 0 and rho = 1: the earth
// point is (cos LON, sin LON, 0), which the visibility product shows bit for
// bit.
TEST(GpointGeometry, EquatorPointIsOnTheUnitCircle) {
  const float lon0 = -1.747405f;
  build_model(ideal_record(lon0), 0);
  zero_origin_offset();
  const Vec3 &S = ELCOMM.SATPOS;
  for (float lon : {lon0, lon0 + 0.5f, lon0 - 1.2f, lon0 + 2.5f}) {
    const long double x1 = static_cast<float>(cosl(lon));
    const long double x2 = static_cast<float>(sinl(lon));
    const float d1 = static_cast<float>(static_cast<double>(x1 - S(1)));
    const float d2 = static_cast<float>(static_cast<double>(x2 - S(2)));
    const float d3 = static_cast<float>(-S(3));
    const float g = static_cast<float>(x1 * d1 + x2 * d2 + 0.0L * d3);
    EXPECT_EQ(see(1, 1, 0.0f, lon).g, g) << lon;
  }
}

// An independent check on an ideal model: the unit vector from the satellite
// to the exact ellipsoid point, expressed in the orbital frame, gives the two
// scan angles of the line-of-sight formula.
TEST(GpointGeometry, AgreesWithDirectComputationOnIdealModel) {
  zero_origin_offset();
  int checked = 0;
  for (double lon0 : {-1.747405, 0.0, 2.0}) {
    build_model(ideal_record(static_cast<float>(lon0)), 0);
    const double R = 42164.365 / 6378.137;
    const double sat[3] = {R * std::cos(lon0), R * std::sin(lon0), 0.0};
    // orbital frame: roll axis east, pitch axis south, yaw axis to the centre
    const double e1[3] = {-std::sin(lon0), std::cos(lon0), 0.0};
    const double e2[3] = {0.0, 0.0, -1.0};
    const double e3[3] = {-std::cos(lon0), -std::sin(lon0), 0.0};
    for (int dlat = -75; dlat <= 75; dlat += 5) {
      for (int dlon = -75; dlon <= 75; dlon += 5) {
        const float lat = static_cast<float>(dlat * DEG);
        const float lon = static_cast<float>(lon0 + dlon * DEG);
        // geodetic point on the ellipsoid x1^2 + x2^2 + k x3^2 = 1
        const double e2ell = 1.0 - 1.0 / KD;
        const double N = 1.0 / std::sqrt(1.0 - e2ell * std::sin(lat) * std::sin(lat));
        const double p[3] = {N * std::cos(lat) * std::cos(lon), N * std::cos(lat) * std::sin(lon),
                             N * (1.0 - e2ell) * std::sin(lat)};
        double d[3], norm = 0.0;
        for (int i = 0; i < 3; ++i) {
          d[i] = p[i] - sat[i];
          norm += d[i] * d[i];
        }
        norm = std::sqrt(norm);
        double v[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < 3; ++i) {
          v[0] += d[i] * e1[i] / norm;
          v[1] += d[i] * e2[i] / norm;
          v[2] += d[i] * e3[i] / norm;
        }
        // v = (sin ew, -sin ns cos ew, cos ns cos ew)
        const double ew = std::asin(v[0]);
        const double ns = std::atan2(-v[1], v[2]);
        const Seen r = see(1, 1, lat, lon);
        // the visibility product is the ellipsoid normal (x1, x2, k x3)
        // dotted with the satellite-to-point vector; the truncated series
        // leave the earth point about 1e-6 off, at a distance of up to 7
        const double g = p[0] * d[0] + p[1] * d[1] + KD * p[2] * d[2];
        EXPECT_NEAR(r.g, g, 2e-5) << lon0 << ": " << dlat << " " << dlon;
        const bool visible = g <= 0;
        if (!visible || r.istat != 0) {
          EXPECT_EQ(r.istat != 0, !visible) << dlat << " " << dlon;
          continue;
        }
        // single-precision angles of about 0.15 rad, plus the truncated
        // latitude and radius series
        EXPECT_NEAR(r.ns, ns, 1e-6) << lon0 << ": " << dlat << " " << dlon;
        EXPECT_NEAR(r.ew, ew, 1e-6) << lon0 << ": " << dlat << " " << dlon;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 300);
}

// Without misalignment and origin offset, GPOINT and then LPOINT return the
// starting point, for every instrument and flip, away from the limb.
TEST(GpointRoundTrip, BackThroughLpoint) {
  build_model(driver_record(), 0);
  zero_origin_offset();
  const float lon0 = driver_record()(oa::REFLON);
  int checked = 0;
  for (std::int32_t instr : {1, 2}) {
    for (std::int32_t iflip : {1, -1}) {
      for (int dlat = -80; dlat <= 80; dlat += 4) {
        for (int dlon = -80; dlon <= 80; dlon += 4) {
          const float lat = static_cast<float>(dlat * DEG);
          const float lon = static_cast<float>(lon0 + dlon * DEG);
          const Seen r = see(instr, iflip, lat, lon);
          if (!(r.g < -1.0f)) {
            continue;
          }
          ASSERT_EQ(r.istat, 0);
          float back_lat = 0.0f, back_lon = 0.0f;
          std::int32_t istat = 1;
          LPOINT(instr, iflip, r.ns, r.ew, back_lat, back_lon, istat);
          ASSERT_EQ(istat, 0) << dlat << " " << dlon;
          EXPECT_NEAR(back_lat, lat, 1e-5) << instr << " " << iflip << ": " << dlat << " " << dlon;
          EXPECT_NEAR(std::remainder(back_lon - lon, 2 * std::numbers::pi), 0.0, 1e-5)
              << instr << " " << iflip << ": " << dlat << " " << dlon;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 4 * 300);
}

// With misalignment and an origin offset, GPOINT undoes LPOINT's two
// corrections to first order: scan angles located by LPOINT come back.
TEST(GpointRoundTrip, CorrectionsUndoEachOther) {
  build_model(driver_record(), 1);
  ASSERT_NE(ELCOMM.ROLLMIS, 0.0f);
  for (int i = 1; i <= 2; ++i) {
    INSTCOMM.EWREF(i) = 0.31f;
    INSTCOMM.EWCTR(i) = 0.3f;
  }
  // the corrections are 1e-2 (origin offset) and 1e-3 (misalignment) of
  // the angles; what the first-order inverse leaves is of their squares,
  // and the latitude series adds about 1e-7
  constexpr double tol = 1e-6;
  for (std::int32_t instr : {1, 2}) {
    for (std::int32_t iflip : {1, -1}) {
      for (int a = -6; a <= 6; ++a) {
        for (int z = -6; z <= 6; ++z) {
          const float ns = 0.02f * a, ew = 0.02f * z;
          if (a * a + z * z > 36) {
            continue;
          }
          float lat = 0.0f, lon = 0.0f;
          std::int32_t istat = 1;
          LPOINT(instr, iflip, ns, ew, lat, lon, istat);
          ASSERT_EQ(istat, 0) << a << " " << z;
          const Seen r = see(instr, iflip, lat, lon);
          ASSERT_EQ(r.istat, 0) << a << " " << z;
          EXPECT_NEAR(r.ns, ns, tol) << instr << " " << iflip << ": " << a << " " << z;
          EXPECT_NEAR(r.ew, ew, tol) << instr << " " << iflip << ": " << a << " " << z;
        }
      }
    }
  }
}

// Trace line 1 shows the seven arguments at entry, trace line 2 the
// visibility product, for visible and hidden points alike. The angles on
// line 1 are what the caller's variables held before.
TEST(GpointTrace, TwoLinesPerCall) {
  zero_origin_offset();
  build_model(ideal_record(0.0f), 0);
  struct Row {
    const char *name;
    float lon;
    const char *expected;
  } rows[] = {
      // g = 1 - 42164.365 / 6378.137 rounded to single
      {"subsatellite point", 0.0f, " 1 1 0. 0. 0.0002 0.000014 1\r\n -5.610765\r\n"},
      // g = 1 + 42164.365 / 6378.137 rounded to single
      {"far side", 3.14159265f, " 1 1 0. 3.1415927 0.0002 0.000014 1\r\n 7.610765\r\n"},
  };
  for (const Row &row : rows) {
    std::string text;
    float ns = 0.0002f, ew = 1.4e-5f;
    std::int32_t istat = 1;
    {
      TraceCapture capture;
      GPOINT(1, 1, 0.0f, row.lon, ns, ew, istat);
      text = capture.text();
    }
    EXPECT_EQ(text, row.expected) << row.name;
    // the same outputs as the silent geometry
    const Seen silent = see(1, 1, 0.0f, row.lon);
    EXPECT_EQ(ns, silent.ns) << row.name;
    EXPECT_EQ(ew, silent.ew) << row.name;
    EXPECT_EQ(istat, silent.istat) << row.name;
  }
}

} // namespace
