// The orbit and attitude model: modes, orbit series words, the orbital frame,
// the attitude rotation and the trace line.
#include "geonav.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace geonav;
using geonav::testing::build_model;
using geonav::testing::driver_record;
using geonav::testing::same_model;
using geonav::testing::TraceCapture;

constexpr float KF = 1.0067396f;

struct ModelResult {
  ElComm model;
  float sublat, sublon;
};

ModelResult run(const OaRecord &record, std::int32_t imc, double t, double epoch) {
  TraceCapture discard;
  ModelResult r{};
  LMODEL(t, epoch, record, imc, r.sublat, r.sublon);
  r.model = ELCOMM;
  return r;
}

void expect_equal_elements(const Mat33 &a, const Mat33 &b) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(a(i, j), b(i, j)) << "element " << i << "," << j;
    }
  }
}

bool same(const ModelResult &a, const ModelResult &b) {
  return same_model(a.model, b.model) &&
         std::bit_cast<std::uint32_t>(a.sublat) == std::bit_cast<std::uint32_t>(b.sublat) &&
         std::bit_cast<std::uint32_t>(a.sublon) == std::bit_cast<std::uint32_t>(b.sublon);
}

OaRecord with_words_zeroed(OaRecord r, int first, int last) {
  for (int n = first; n <= last; ++n) {
    r.set_bits(n, 0);
  }
  return r;
}

// The reference model reads only words 5 to 11: neither the time nor the
// series words change it.
TEST(LmodelModes, ReferenceModelIgnoresTimeEpochAndSeries) {
  const OaRecord rec = driver_record();
  const ModelResult base = run(rec, 0, 20557850.0, 20557830.0);
  struct Row {
    const char *name;
    OaRecord record;
    double t, epoch;
  } rows[] = {
      {"other time and epoch", rec, -1.0e6, 3.5e7},
      {"model time at the epoch", rec, 20557830.0, 20557830.0},
      {"series words zero", with_words_zeroed(rec, 15, 336), 20557850.0, 20557830.0},
      {"unread words zero", with_words_zeroed(with_words_zeroed(rec, 1, 4), 12, 14), 20557850.0,
       20557830.0},
  };
  for (const Row &row : rows) {
    EXPECT_TRUE(same(run(row.record, 0, row.t, row.epoch), base)) << row.name;
  }
}

// Every non-zero IMC selects the same time-dependent model, which ignores the
// reference words 6 to 8.
TEST(LmodelModes, EveryNonZeroImcGivesTheSameModel) {
  const OaRecord rec = driver_record();
  const ModelResult base = run(rec, 1, 20557850.0, 20557830.0);
  ASSERT_FALSE(same(base, run(rec, 0, 20557850.0, 20557830.0)));
  struct Row {
    const char *name;
    std::int32_t imc;
    OaRecord record;
  } rows[] = {
      {"IMC -1", -1, rec},
      {"IMC 2", 2, rec},
      {"IMC most negative", std::numeric_limits<std::int32_t>::min(), rec},
      {"words 6 to 8 zero", 1, with_words_zeroed(rec, 6, 8)},
  };
  for (const Row &row : rows) {
    EXPECT_TRUE(same(run(row.record, row.imc, 20557850.0, 20557830.0), base)) << row.name;
  }
}

// A switch back to the reference model also resets the misalignment angles.
TEST(LmodelModes, DriverRecordAttitudeAngles) {
  const OaRecord rec = driver_record();
  build_model(rec, 0);
  EXPECT_EQ(ELCOMM.ROLLANG, 0.0f);
  EXPECT_EQ(ELCOMM.PITCHANG, 0.0f);
  EXPECT_EQ(ELCOMM.YAWANG, 0.0f);
  EXPECT_EQ(ELCOMM.ROLLMIS, 0.0f);
  EXPECT_EQ(ELCOMM.PITCHMIS, 0.0f);

  build_model(rec, 1);
  // the two misalignment blocks hold the same values
  EXPECT_NE(ELCOMM.ROLLMIS, 0.0f);
  EXPECT_EQ(ELCOMM.ROLLMIS, ELCOMM.PITCHMIS);
  // roll and pitch share their series and differ by their constant words
  // (0.0003, -0.0003); yaw has a mean smaller by 0.001 and constant -0.0002.
  // The angles are about 0.003 rad, where a single's unit in the last place
  // is 2.3e-10; the series rounds its sum some twenty times.
  EXPECT_NEAR(ELCOMM.PITCHANG - ELCOMM.ROLLANG, -0.0006, 1e-9);
  EXPECT_NEAR(ELCOMM.YAWANG - ELCOMM.ROLLANG, -0.0015, 5e-9);

  build_model(rec, 0);
  EXPECT_EQ(ELCOMM.ROLLMIS, 0.0f);
  EXPECT_EQ(ELCOMM.PITCHMIS, 0.0f);
}

// Each angle of the time-dependent model adds its own series block and
// constant word to its reference word.
TEST(LmodelAttitude, EachAngleReadsItsOwnBlockAndWords) {
  OaRecord rec{};
  const int blocks[5] = {oa::ROLL_BLOCK, oa::PITCH_BLOCK, oa::YAW_BLOCK, oa::ROLLMIS_BLOCK,
                         oa::PITCHMIS_BLOCK};
  for (int b = 0; b < 5; ++b) {
    rec.set(blocks[b] + oa::MEAN, 0.001f * (b + 1));
  }
  rec.set(oa::REFROLL, 1e-5f);
  rec.set(oa::REFPITCH, 2e-5f);
  rec.set(oa::REFYAWANG, 3e-5f);
  rec.set(oa::CONROLL, 1e-4f);
  rec.set(oa::CONPITCH, 2e-4f);
  rec.set(oa::CONYAW, 3e-4f);
  build_model(rec, 1);
  // sums of three singles of at most 0.0035 rad
  constexpr double tol = 1e-9;
  EXPECT_NEAR(ELCOMM.ROLLANG, 1e-5 + 0.001 + 1e-4, tol);
  EXPECT_NEAR(ELCOMM.PITCHANG, 2e-5 + 0.002 + 2e-4, tol);
  EXPECT_NEAR(ELCOMM.YAWANG, 3e-5 + 0.003 + 3e-4, tol);
  EXPECT_NEAR(ELCOMM.ROLLMIS, 0.004, tol);
  EXPECT_NEAR(ELCOMM.PITCHMIS, 0.005, tol);
}

// Each word of the four orbit series multiplies its own factor of the orbit
// angle u. One word at a time is set, and its series is read back from the
// model: the longitude from SUBLON (zero latitude), the distance offset from
// |SATPOS|, the latitude sine from SATPOS(3), the orbit yaw sine from the
// roll axis's third component.
TEST(LmodelOrbitSeries, EachWordMultipliesItsFactor) {
  enum Series { LON, RAD, LAT, YAW };
  enum Factor { ONE, U, UU, SU, CU, S2U, C2U, S19, C19, S927, C927, USU, UCU };
  struct Row {
    int word;
    Series series;
    Factor factor;
  } rows[] = {
      {18, LON, ONE},  {19, LON, U},    {20, LON, UU},   {21, LON, SU},  {22, LON, CU},
      {23, LON, S2U},  {24, LON, C2U},  {25, LON, S19},  {26, LON, C19}, {27, LON, S927},
      {28, LON, C927}, {29, LON, USU},  {30, LON, UCU},  {31, RAD, ONE}, {32, RAD, CU},
      {33, RAD, SU},   {34, RAD, C2U},  {35, RAD, S2U},  {36, RAD, C19}, {37, RAD, S19},
      {38, RAD, C927}, {39, RAD, S927}, {40, RAD, UCU},  {41, RAD, USU}, {42, LAT, ONE},
      {43, LAT, CU},   {44, LAT, SU},   {45, LAT, C2U},  {46, LAT, S2U}, {47, LAT, UCU},
      {48, LAT, USU},  {49, LAT, C927}, {50, LAT, S927}, {51, YAW, ONE}, {52, YAW, SU},
      {53, YAW, CU},   {54, YAW, S2U},  {55, YAW, C2U},  {56, YAW, USU}, {57, YAW, UCU},
      {58, YAW, S927}, {59, YAW, C927},
  };
  // 200 minutes: u = 0.875 rad, where no two factors are alike
  const double epoch = 1000.0;
  const double t = epoch + 200.0;
  const double u = static_cast<float>(200.0 * 0.004375269);
  auto factor = [u](Factor f) {
    const double u927 = static_cast<float>(0.927f * static_cast<float>(u));
    const double u19 = static_cast<float>(1.9268f * static_cast<float>(u));
    switch (f) {
    case ONE:
      return 1.0;
    case U:
      return u;
    case UU:
      return u * u;
    case SU:
      return std::sin(u);
    case CU:
      return std::cos(u);
    case S2U:
      return std::sin(2 * u);
    case C2U:
      return std::cos(2 * u);
    case S19:
      return std::sin(u19);
    case C19:
      return std::cos(u19);
    case S927:
      return std::sin(u927);
    case C927:
      return std::cos(u927);
    case USU:
      return u * std::sin(u);
    case UCU:
      return u * std::cos(u);
    }
    return 0.0;
  };
  const double nominal = 42164.365 / 6378.137;
  for (const Row &row : rows) {
    const float c = row.series == RAD ? 10.0f : 0.01f;
    OaRecord rec{};
    rec.set(row.word, c);
    const ModelResult r = run(rec, 1, t, epoch);
    const Vec3 &S = r.model.SATPOS;
    const double value = c * factor(row.factor);
    switch (row.series) {
    case LON: {
      // periodic and u-weighted terms enter twice; a single of about 0.02
      // rounds to 2e-9
      const double expected = row.word <= 20 ? value : 2 * value;
      EXPECT_NEAR(r.sublon, expected, 1e-8) << "word " << row.word;
      break;
    }
    case RAD: {
      // the radial axis has single-precision factors: 1e-7 of 42164 km
      const double radius = std::sqrt(S(1) * S(1) + S(2) * S(2) + S(3) * S(3));
      EXPECT_NEAR(radius * 6378.137 - 42164.365, value, 0.01) << "word " << row.word;
      break;
    }
    case LAT:
      // the third-order arcsine leaves a fifth-order error below 1e-11
      EXPECT_NEAR(S(3) / nominal, value, 1e-8) << "word " << row.word;
      break;
    case YAW:
      // with zero latitude the inclination is the orbit yaw; its sign goes
      // into the argument of latitude
      EXPECT_NEAR(std::fabs(r.model.INSTMAT(3, 1)), std::fabs(value), 1e-8) << "word " << row.word;
      break;
    }
  }
}

// Zero latitude and zero orbit yaw: the argument of latitude, the
// inclination's sine and its cosine are 0, 0 and 1 exactly.
TEST(LmodelOrbitGeometry, EquatorialOrbitWithoutYaw) {
  const float lon = -1.747405f;
  OaRecord reference{};
  reference.set(oa::REFLON, lon);
  reference.set(oa::REFRAD, 84.06604f);
  OaRecord timed = with_words_zeroed(driver_record(), 15, 336);
  struct Row {
    const char *name;
    OaRecord record;
    std::int32_t imc;
    double distance_km;
  } rows[] = {
      {"reference model", reference, 0, 42164.365 + 84.06604f},
      {"time-dependent model without series", timed, 1, 42164.365},
  };
  for (const Row &row : rows) {
    const ModelResult r = run(row.record, row.imc, 20557850.0, 20557830.0);
    const ElComm &m = r.model;
    const double dist = row.distance_km / 6378.137;
    EXPECT_EQ(r.sublat, 0.0f) << row.name;
    EXPECT_EQ(r.sublon, lon) << row.name;
    EXPECT_EQ(m.SATPOS(3), 0.0) << row.name;
    // single-precision sine and cosine of the node longitude
    EXPECT_NEAR(m.SATPOS(1), dist * std::cos(lon), 1e-6) << row.name;
    EXPECT_NEAR(m.SATPOS(2), dist * std::sin(lon), 1e-6) << row.name;
    // no attitude: the pitch axis is the negative orbit normal, due south
    EXPECT_EQ(m.INSTMAT(1, 2), 0.0) << row.name;
    EXPECT_EQ(m.INSTMAT(2, 2), 0.0) << row.name;
    EXPECT_EQ(m.INSTMAT(3, 2), -1.0) << row.name;
    EXPECT_EQ(m.INSTMAT(3, 1), 0.0) << row.name;
    EXPECT_EQ(m.INSTMAT(3, 3), 0.0) << row.name;
  }
}

// The orbital frame of an inclined, yawed orbit is a right-handed orthonormal
// frame whose yaw axis points from the satellite to the earth's centre and
// whose satellite lies at the geocentric latitude of word 7.
TEST(LmodelOrbitGeometry, OrbitalFrameOfTheDriverReferenceModel) {
  const OaRecord rec = driver_record();
  const ModelResult r = run(rec, 0, 20557850.0, 20557830.0);
  const Mat33 &M = r.model.INSTMAT;
  const Vec3 &S = r.model.SATPOS;
  auto dot = [&M](int a, int b) {
    return M(1, a) * M(1, b) + M(2, a) * M(2, b) + M(3, a) * M(3, b);
  };
  // the elements are products of singles, each good to about 6e-8
  constexpr double tol = 3e-7;
  for (int a = 1; a <= 3; ++a) {
    for (int b = 1; b <= 3; ++b) {
      EXPECT_NEAR(dot(a, b), a == b ? 1.0 : 0.0, tol) << a << "," << b;
    }
  }
  // column 1 x column 2 = column 3
  EXPECT_NEAR(M(2, 1) * M(3, 2) - M(3, 1) * M(2, 2), M(1, 3), tol);
  EXPECT_NEAR(M(3, 1) * M(1, 2) - M(1, 1) * M(3, 2), M(2, 3), tol);
  EXPECT_NEAR(M(1, 1) * M(2, 2) - M(2, 1) * M(1, 2), M(3, 3), tol);
  const double dist = (42164.365 + 84.06604f) / 6378.137;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(S(i), -M(i, 3) * dist, 1e-12) << i;
  }
  const double gclat = rec(oa::REFLAT);
  EXPECT_NEAR(S(3) / dist, std::sin(gclat), tol);
  EXPECT_NEAR(r.sublat, std::atan(std::tan(gclat) * KF), tol);
  // a single near 1.75 rad is good to 1.2e-7
  EXPECT_NEAR(r.sublon, std::atan2(S(2), S(1)), 5e-7);
  EXPECT_NEAR(r.model.QCONST, S(1) * S(1) + S(2) * S(2) + KF * S(3) * S(3) - 1, 1e-12);
}

// The instrument frame is the orbital frame turned by roll, pitch and yaw, in
// that argument order; with zero attitude words it is the orbital frame
// itself, bit for bit.
TEST(LmodelAttitude, InstrumentFrameIsTheTurnedOrbitalFrame) {
  OaRecord rec = driver_record();
  build_model(rec, 0);
  const Mat33 orbital = ELCOMM.INSTMAT;

  Mat33 unturned{};
  const float zero = 0.0f;
  INST2ER(zero, zero, zero, orbital, unturned);
  expect_equal_elements(unturned, orbital);

  const float roll = 0.01f, pitch = -0.02f, yaw = 0.03f;
  rec.set(oa::REFROLL, roll);
  rec.set(oa::REFPITCH, pitch);
  rec.set(oa::REFYAWANG, yaw);
  build_model(rec, 0);
  EXPECT_EQ(ELCOMM.ROLLANG, roll);
  EXPECT_EQ(ELCOMM.PITCHANG, pitch);
  EXPECT_EQ(ELCOMM.YAWANG, yaw);
  Mat33 turned{};
  INST2ER(roll, pitch, yaw, orbital, turned);
  expect_equal_elements(turned, ELCOMM.INSTMAT);
}

// The rotation is Rx(roll) Ry(pitch) Rz(yaw): a single angle turns the axes
// the right-handed way about its own axis.
TEST(LmodelAttitude, SingleRotations) {
  Mat33 identity{};
  for (int i = 1; i <= 3; ++i) {
    identity(i, i) = 1.0;
  }
  const float a = 0.25f, zero = 0.0f;
  const double c = std::cos(a), s = std::sin(a);
  struct Row {
    const char *name;
    float roll, pitch, yaw;
    double expected[3][3]; // by rows
  } rows[] = {
      {"roll", a, zero, zero, {{1, 0, 0}, {0, c, -s}, {0, s, c}}},
      {"pitch", zero, a, zero, {{c, 0, s}, {0, 1, 0}, {-s, 0, c}}},
      {"yaw", zero, zero, a, {{c, -s, 0}, {s, c, 0}, {0, 0, 1}}},
  };
  for (const Row &row : rows) {
    Mat33 out{};
    INST2ER(row.roll, row.pitch, row.yaw, identity, out);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        // sine and cosine stored as singles
        EXPECT_NEAR(out(i, j), row.expected[i - 1][j - 1], 6e-8) << row.name << " " << i << j;
      }
    }
  }
}

// The trace line shows the caller's values on entry, in free format.
TEST(LmodelTrace, EntryValuesInFreeFormat) {
  const OaRecord rec = driver_record();
  struct Row {
    std::int32_t imc;
    const char *expected;
  } rows[] = {
      {1, " 2.055785E+7 2.055783E+7 1 0.87266463 -2.6179938\r\n"},
      {-1, " 2.055785E+7 2.055783E+7 -1 0.87266463 -2.6179938\r\n"},
  };
  for (const Row &row : rows) {
    std::string text;
    {
      TraceCapture capture;
      float sublat = 0.87266463f;
      float sublon = -2.6179938f;
      LMODEL(20557850.0, 20557830.0, rec, row.imc, sublat, sublon);
      text = capture.text();
    }
    EXPECT_EQ(text, row.expected) << "IMC " << row.imc;
  }
}

} // namespace
