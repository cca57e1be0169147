// Layout of single items: Iw, Fw.d and the free format, byte for byte.
#include "field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

namespace field = geonav::report::field;

// Negating it in the rows below flips only the sign bit. The field still prints a bare NaN, since
// the sign of a not-a-number is not shown.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The rows also use it negated. With three columns the plus sign is given up and "Inf" remains,
// but a minus sign is never dropped, so -Inf in F3.1 becomes "***".
constexpr double INF = std::numeric_limits<double>::infinity();

// The expected text is w characters long in each row, because a field fills its columns exactly:
// blanks on the left when the item is short, asterisks throughout when it does not fit.
struct IntegerCase {
  std::int32_t item;
  int w;
  const char *expected;
};

// The sign counts as a column: -1 fits I2 but gives "*" in I1. The smallest 32-bit integer needs
// 11 columns, ten digits and the minus, so I10 overflows; it also has no positive counterpart in
// 32 bits, which a plain negation would trip over.
TEST(ReportField, IntegerFields) {
  const IntegerCase cases[] = {
      {0, 2, " 0"},
      {2715, 5, " 2715"},
      {-1, 2, "-1"},
      {-1, 1, "*"},
      {100, 2, "**"},
      {99, 2, "99"},
      {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
      {std::numeric_limits<std::int32_t>::min(), 10, "**********"},
      {7, 1, "7"},
  };
  for (const IntegerCase &c : cases)
    EXPECT_EQ(field::integer(c.item, c.w), c.expected) << c.item << " in I" << c.w;
}

struct RealCase {
  const char *name;
  // Held as a double for both widths, so rows marked single are narrowed only at the call.
  double item;
  bool single; // put as a single (the item is then rounded to single first)
  int w;
  int d;
  const char *expected;
};

TEST(ReportField, RealFields) {
  // The failure value in degrees is 999999 * 57.29577951308232, about 57295722.2. With four
  // decimals that takes 13 columns, so both F8.4 and F9.4 must show asterisks.
  const RealCase cases[] = {
      // renderings of the report
      {"epoch", 20557830.0, false, 15, 5, " 20557830.00000"},
      {"zero", 0.0, true, 7, 4, " 0.0000"},
      {"latitude", 50.0, false, 8, 4, " 50.0000"},
      {"longitude fills the field", -150.0, false, 9, 4, "-150.0000"},
      {"negative single", -21.0, true, 7, 2, " -21.00"},
      {"positive single", 112.0, true, 8, 2, "  112.00"},
      {"failure value in degrees, F8.4", 999999.0 * 57.29577951308232, false, 8, 4, "********"},
      {"failure value in degrees, F9.4", 999999.0 * 57.29577951308232, false, 9, 4, "*********"},
      {"too wide", 57295722.2, false, 8, 4, "********"},
      // ties on the exact binary value
      {"tie goes down to even", 1234.125, true, 9, 2, "  1234.12"},
      {"tie goes up to even", 1234.375, true, 9, 2, "  1234.38"},
      {"rounding carries into the integer part", 9.99996, false, 7, 4, "10.0000"},
      // sign rules
      {"negative rounds to zero", -0.00004, true, 7, 4, " 0.0000"},
      {"negative rounds away from zero", -0.00006, true, 7, 4, "-0.0001"},
      {"negative zero", -0.0, false, 7, 4, " 0.0000"},
      {"negative half fills the field", -0.5, true, 7, 4, "-0.5000"},
      {"leading zero dropped, sign kept", -0.5, true, 6, 4, "-.5000"},
      {"leading zero dropped", 0.5, false, 5, 4, ".5000"},
      {"dropping the zero is not enough", -0.5, false, 5, 4, "*****"},
      {"leading zero kept when it fits", 0.5, false, 6, 4, "0.5000"},
      {"no decimals", 2.5, false, 4, 0, "  2."},
      {"no decimals, negative to zero", -0.4, false, 3, 0, " 0."},
      // a single is rendered from its own value, not from more digits
      {"single 0.1", 0.1, true, 12, 9, " 0.100000001"},
      {"double 0.1", 0.1, false, 12, 9, " 0.100000000"},
      // not-a-number and the infinities
      {"NaN", NaN, false, 5, 1, "  NaN"},
      {"NaN with sign bit", -NaN, true, 3, 1, "NaN"},
      {"NaN too wide", NaN, false, 2, 0, "**"},
      {"+Inf", INF, false, 6, 2, "  +Inf"},
      {"+Inf in four columns", INF, true, 4, 1, "+Inf"},
      {"+Inf in three columns", INF, false, 3, 0, "Inf"},
      {"+Inf too wide", INF, false, 2, 0, "**"},
      {"-Inf", -INF, true, 8, 3, "    -Inf"},
      {"-Inf in three columns", -INF, false, 3, 1, "***"},
  };
  for (const RealCase &c : cases) {
    // The cast decides which digits are printed: 0.1 in F12.9 ends in ...001 as a single and in
    // ...000 as a double.
    const std::string got = c.single ? field::real(static_cast<float>(c.item), c.w, c.d)
                                     : field::real(c.item, c.w, c.d);
    EXPECT_EQ(got, c.expected) << c.name << ": F" << c.w << "." << c.d;
  }
}

struct FreeCase {
  const char *name;
  double item;
  bool single;
  const char *expected;
};

// The decimal exponent of the first digit picks the layout: -6 to 6 is written out, anything
// beyond goes to E notation. So 1234567 has exponent 6 and prints as "1234567.", while 12345678
// has exponent 7 and prints as "1.2345678E+7". Finite reals keep their point even with nothing
// after it, and negative zero keeps its minus here, unlike in an F field.
TEST(ReportField, FreeFormatReals) {
  const FreeCase cases[] = {
      // renderings of the report
      {"epoch", 20557830.0, false, "2.055783E+7"},
      {"end time", 20557850.0, false, "2.055785E+7"},
      {"50 degrees in radians", 0.87266463, true, "0.87266463"},
      {"-150 degrees in radians", -2.6179938, true, "-2.6179938"},
      {"far-side value", 99999.0, true, "99999."},
      {"missed-earth value", 999999.0, true, "999999."},
      {"zero", 0.0, true, "0."},
      {"small", 1.4e-5, true, "0.000014"},
      {"small, no padding zeros", 0.0002, true, "0.0002"},
      {"ten million", 1.0e7, true, "1.E+7"},
      // placement by exponent
      {"negative zero", -0.0, true, "-0."},
      {"exponent 6, fixed", 1234567.0, true, "1234567."},
      {"exponent 7, E notation", 12345678.0, true, "1.2345678E+7"},
      {"exponent 6 with zeros to the point", 1.0e6, true, "1000000."},
      {"exponent 0", 2.5, true, "2.5"},
      {"exponent -6, fixed", 1.5e-6, true, "0.0000015"},
      {"exponent -7, E notation", 1.0e-7, true, "1.E-7"},
      {"negative, E notation", -2.5e-9, false, "-2.5E-9"},
      {"three-digit exponent", 4.9406564584124654e-324, false, "5.E-324"},
      {"largest double", 1.7976931348623157e308, false, "1.7976931348623157E+308"},
      // ties between two shortest strings go to the larger magnitude
      {"tie in the thousandths", 19781.0625, true, "19781.063"},
      {"tie in the tenths", 2854276.25, true, "2854276.3"},
      {"negative tie", -19781.0625, true, "-19781.063"},
      // a single at its own width
      {"single 0.1", 0.1, true, "0.1"},
      {"single 0.1 as a double", static_cast<double>(0.1f), false, "0.10000000149011612"},
      // not-a-number and the infinities
      {"NaN", NaN, false, "NaN"},
      {"+Inf", INF, true, "+Inf"},
      {"-Inf", -INF, false, "-Inf"},
  };
  for (const FreeCase &c : cases) {
    // Narrowing first keeps the shortest digits at the width of the item. The same 0.1f widened to
    // double needs 17 digits and prints as 0.10000000149011612.
    const std::string got =
        c.single ? field::free_real(static_cast<float>(c.item)) : field::free_real(c.item);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// There is no width here, so nothing is padded or replaced by asterisks, and even the smallest
// integer comes out whole.
TEST(ReportField, FreeFormatIntegers) {
  const std::pair<std::int32_t, const char *> cases[] = {
      {0, "0"},
      {-1, "-1"},
      {2715, "2715"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto &[item, expected] : cases)
    EXPECT_EQ(field::free_integer(item), expected);
}

} // namespace
