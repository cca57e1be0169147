// Scan constants and the conversions between line/pixel and scan angles.
//
// SETCONS keeps a process-wide first-call flag, so every test sets the
// reference counts it needs itself and none depends on which SETCONS call of
// the process was the first: the derived constants do not depend on the
// arguments, and their expected values are worked out here from the cycle
// angles and increments per cycle.
#include "geonav.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using geonav::EVLN;
using geonav::EVSC2LPF;
using geonav::INSTCOMM;
using geonav::SCPX;
using geonav::SETCONS;
using ext = long double;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Reference counts in cycles and increments, in SETCONS argument order.
struct Counts {
  std::int32_t ICY1, INCY1, ICX1, INCX1, ICY2, INCY2, ICX2, INCX2;
};

void set(const Counts &c) {
  SETCONS(c.ICY1, c.INCY1, c.ICX1, c.INCX1, c.ICY2, c.INCY2, c.ICX2, c.INCX2);
}

// The driver's first and later reference counts.
constexpr Counts DRIVER_FIRST{4, 3068, 2, 3068, 4, 1402, 2, 1402};
constexpr Counts DRIVER_LATER{4, 3068, 2, 3068, 4, 1403, 2, 1403};

// Derived constants worked out from the single cycle angles (not pi/64 and
// pi/32) and the increments per cycle, each rounded to single once.
struct Derived {
  float NSINC, EWINC, NSLINE, EWPIXL, NSCTR, EWCTR;
};

Derived derived(int instr) {
  const ext cycle_ns = 0.049087379f;
  const ext cycle_ew = 0.098174758f;
  const ext inc = instr == 1 ? 6136 : 2805;
  Derived d;
  d.NSINC = static_cast<float>(cycle_ns / inc);
  d.EWINC = static_cast<float>(cycle_ew / inc);
  d.NSLINE = static_cast<float>(instr == 1 ? ext(d.NSINC) * 28 / 8 : ext(d.NSINC) * 64 / 4);
  d.EWPIXL = instr == 1 ? d.EWINC : static_cast<float>(ext(d.EWINC) * 8);
  d.NSCTR = static_cast<float>(inc * 4.5 * d.NSINC);
  d.EWCTR = static_cast<float>(inc * 2.5 * d.EWINC);
  return d;
}

TEST(Setcons, DerivedConstantsFromTheCycleAngles) {
  set(DRIVER_FIRST);
  EXPECT_EQ(INSTCOMM.INCCYC(1), 6136);
  EXPECT_EQ(INSTCOMM.INCCYC(2), 2805);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const Derived d = derived(i);
    EXPECT_EQ(bits(INSTCOMM.NSINC(i)), bits(d.NSINC));
    EXPECT_EQ(bits(INSTCOMM.EWINC(i)), bits(d.EWINC));
    EXPECT_EQ(bits(INSTCOMM.NSLINE(i)), bits(d.NSLINE));
    EXPECT_EQ(bits(INSTCOMM.EWPIXL(i)), bits(d.EWPIXL));
    EXPECT_EQ(bits(INSTCOMM.NSCTR(i)), bits(d.NSCTR));
    EXPECT_EQ(bits(INSTCOMM.EWCTR(i)), bits(d.EWCTR));
  }
  // 16 increments per line and 8 increments of twice the angle per pixel
  EXPECT_EQ(bits(INSTCOMM.NSLINE(2)), bits(INSTCOMM.EWPIXL(2)));
}

// Later calls move only the four reference angles, computed from the stored
// constants. To show that nothing else is recomputed, the derived constants
// are nudged by one unit in the last place before the call; the counts are far
// from the driver's, negative ones included.
TEST(Setcons, LaterCallsChangeOnlyTheReferenceAngles) {
  set(DRIVER_FIRST);
  const geonav::InstComm original = INSTCOMM;
  for (float *member :
       {&INSTCOMM.NSINC(1), &INSTCOMM.NSINC(2), &INSTCOMM.EWINC(1), &INSTCOMM.EWINC(2),
        &INSTCOMM.NSLINE(1), &INSTCOMM.NSLINE(2), &INSTCOMM.EWPIXL(1), &INSTCOMM.EWPIXL(2),
        &INSTCOMM.NSCTR(1), &INSTCOMM.NSCTR(2), &INSTCOMM.EWCTR(1), &INSTCOMM.EWCTR(2)})
    *member = std::nextafter(*member, 1.0f);
  const geonav::InstComm before = INSTCOMM;
  set({-3, 17, 9, -40000, 0, 0, 11, 5});

  geonav::InstComm masked = INSTCOMM;
  masked.NSREF = before.NSREF;
  masked.EWREF = before.EWREF;
  EXPECT_EQ(std::memcmp(&masked, &before, sizeof before), 0);

  const geonav::InstComm &b = before;
  EXPECT_EQ(bits(INSTCOMM.NSREF(1)), bits(static_cast<float>(ext(-3 * 6136 + 17) * b.NSINC(1))));
  EXPECT_EQ(bits(INSTCOMM.EWREF(1)), bits(static_cast<float>(ext(9 * 6136 - 40000) * b.EWINC(1))));
  EXPECT_EQ(bits(INSTCOMM.NSREF(2)),
            bits(static_cast<float>(2 * ext(b.NSCTR(2)) - 0 * ext(b.NSINC(2)))));
  EXPECT_EQ(bits(INSTCOMM.EWREF(2)), bits(static_cast<float>(ext(11 * 2805 + 5) * b.EWINC(2))));

  INSTCOMM = original;
}

// The driver's two argument sets: instrument 1 at the centres of its ranges,
// instrument 2 half an increment below and then above them.
TEST(Setcons, DriverReferenceCounts) {
  struct Row {
    Counts counts;
    std::int32_t ns1, ew1, ns2, ew2; // reference positions in increments
  };
  const Row rows[] = {
      {DRIVER_FIRST, 27612, 15340, 12622, 7012},
      {DRIVER_LATER, 27612, 15340, 12623, 7013},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.ns2);
    set(r.counts);
    const Derived d1 = derived(1), d2 = derived(2);
    EXPECT_EQ(bits(INSTCOMM.NSREF(1)), bits(static_cast<float>(ext(r.ns1) * d1.NSINC)));
    EXPECT_EQ(bits(INSTCOMM.EWREF(1)), bits(static_cast<float>(ext(r.ew1) * d1.EWINC)));
    EXPECT_EQ(bits(INSTCOMM.NSREF(2)),
              bits(static_cast<float>(2 * ext(d2.NSCTR) - ext(r.ns2) * d2.NSINC)));
    EXPECT_EQ(bits(INSTCOMM.EWREF(2)), bits(static_cast<float>(ext(r.ew2) * d2.EWINC)));
    // 4.5 and 2.5 cycles are the same product of the same stored values
    EXPECT_EQ(bits(INSTCOMM.NSREF(1)), bits(INSTCOMM.NSCTR(1)));
    EXPECT_EQ(bits(INSTCOMM.EWREF(1)), bits(INSTCOMM.EWCTR(1)));
  }
}

// The line origin has the reference angle, pixel 1 the negated E-W reference
// angle, and EVSC2LPF takes them back exactly.
TEST(LinePixel, OriginsAreExact) {
  for (const Counts &c : {DRIVER_FIRST, DRIVER_LATER}) {
    set(c);
    for (std::int32_t i = 1; i <= 2; ++i) {
      SCOPED_TRACE(i);
      const float origin = i == 1 ? 4.5f : 2.5f;
      EXPECT_EQ(bits(EVLN(i, origin)), bits(INSTCOMM.NSREF(i)));
      EXPECT_EQ(bits(SCPX(i, 1.0f)), bits(-INSTCOMM.EWREF(i)));
      float line = 0, pixel = 0;
      EVSC2LPF(i, INSTCOMM.NSREF(i), -INSTCOMM.EWREF(i), line, pixel);
      EXPECT_EQ(bits(line), bits(origin));
      EXPECT_EQ(bits(pixel), bits(1.0f));
    }
  }
}

// Each conversion is one extended expression rounded once, except the line
// quotient of EVSC2LPF, which is rounded before the origin is added. The
// inputs are ones where rounding at another point changes the last bit.
TEST(LinePixel, RoundingPoints) {
  set(DRIVER_FIRST);
  struct Row {
    std::int32_t instr;
    float value; // LINE, PIXEL, NSANG or EWANG
  };
  const Row evln[] = {
      {1, 0x1.84f5d2p+4f}, {1, 0x1.3dfae2p+7f}, {2, 0x1.567ae2p+5f}, {2, 0x1.a07ad4p+5f}};
  for (const Row &r : evln) {
    SCOPED_TRACE(r.value);
    const ext c = r.instr == 1 ? 4.5 : 2.5;
    const float want = static_cast<float>(ext(INSTCOMM.NSREF(r.instr)) -
                                          (ext(r.value) - c) * INSTCOMM.NSLINE(r.instr));
    EXPECT_EQ(bits(EVLN(r.instr, r.value)), bits(want));
  }
  const Row scpx[] = {
      {1, 0x1.05bda2p+7f}, {1, 0x1.eb2342p+7f}, {2, 0x1.5599a2p+4f}, {2, 0x1.d1ebap+4f}};
  for (const Row &r : scpx) {
    SCOPED_TRACE(r.value);
    const float want =
        static_cast<float>((ext(r.value) - 1) * INSTCOMM.EWPIXL(r.instr) - INSTCOMM.EWREF(r.instr));
    EXPECT_EQ(bits(SCPX(r.instr, r.value)), bits(want));
  }
  const Row nsang[] = {
      {1, -0x1.15d078p-7f}, {1, -0x1.157416p-7f}, {2, -0x1.0d9652p-4f}, {2, -0x1.0d9436p-4f}};
  for (const Row &r : nsang) {
    SCOPED_TRACE(r.value);
    const float q =
        static_cast<float>((ext(INSTCOMM.NSREF(r.instr)) - r.value) / INSTCOMM.NSLINE(r.instr));
    const float want = static_cast<float>(ext(q) + (r.instr == 1 ? 4.5 : 2.5));
    float line = 0, pixel = 0;
    EVSC2LPF(r.instr, r.value, 0.0f, line, pixel);
    EXPECT_EQ(bits(line), bits(want));
  }
  const Row ewang[] = {
      {1, -0x1.7077b2p-3f}, {1, -0x1.70761ap-3f}, {2, -0x1.64623ap-3f}, {2, -0x1.64612ap-3f}};
  for (const Row &r : ewang) {
    SCOPED_TRACE(r.value);
    const float want =
        static_cast<float>((ext(INSTCOMM.EWREF(r.instr)) + r.value) / INSTCOMM.EWPIXL(r.instr) + 1);
    float line = 0, pixel = 0;
    EVSC2LPF(r.instr, 0.0f, r.value, line, pixel);
    EXPECT_EQ(bits(pixel), bits(want));
  }
}

// Line to angle and back, and pixel to angle and back, over the whole 9-cycle
// N-S and 5-cycle E-W range of each instrument. 0.001 is the single rounding
// of the angle and of the line or pixel number; a wrong origin, sign or step
// is off by far more.
TEST(LinePixel, RoundTripsOverTheScanRange) {
  for (const Counts &c : {DRIVER_FIRST, DRIVER_LATER}) {
    set(c);
    for (std::int32_t i = 1; i <= 2; ++i) {
      SCOPED_TRACE(i);
      const float origin = i == 1 ? 4.5f : 2.5f;
      const ext last_line = origin + 2 * ext(INSTCOMM.NSREF(i)) / INSTCOMM.NSLINE(i);
      const ext last_pixel = 1 + 2 * ext(INSTCOMM.EWREF(i)) / INSTCOMM.EWPIXL(i);
      const float step = i == 1 ? 0.731f : 0.0731f;
      for (float line = 1.0f; line <= last_line; line += step) {
        float back = 0, pixel = 0;
        EVSC2LPF(i, EVLN(i, line), 0.0f, back, pixel);
        ASSERT_NEAR(back, line, 0.001) << "line " << line;
      }
      for (float pixel = 1.0f; pixel <= last_pixel; pixel += step) {
        float line = 0, back = 0;
        EVSC2LPF(i, 0.0f, SCPX(i, pixel), line, back);
        ASSERT_NEAR(back, pixel, 0.001) << "pixel " << pixel;
      }
    }
  }
}

// Instrument numbers without scan constants give NaN, never a neighbouring
// member's value.
TEST(LinePixel, UnknownInstrumentGivesNaN) {
  set(DRIVER_FIRST);
  for (std::int32_t instr : {0, 3, -1, INT32_MIN}) {
    SCOPED_TRACE(instr);
    EXPECT_TRUE(std::isnan(EVLN(instr, 4.5f)));
    EXPECT_TRUE(std::isnan(SCPX(instr, 1.0f)));
    float line = 7.0f, pixel = 7.0f;
    EVSC2LPF(instr, 0.1f, 0.1f, line, pixel);
    EXPECT_TRUE(std::isnan(line));
    EXPECT_TRUE(std::isnan(pixel));
  }
}

} // namespace
