// Digit generation: the shortest round-trip digits against a slow reference
// built on printf and strtod, and the exact fixed digits against printf's "%f".
#include "digits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using geonav::report::digits::Shortest;
namespace digits = geonav::report::digits;

// ---------------------------------------------------------------------------
// Slow reference for the shortest digits: the smallest precision p at which
// "%.*e" (or its neighbour one unit away in the last digit) reads back to the
// value at its own width; of two candidates exactly equally near the value,
// the upper one when it also reads back.

struct Sci {
  std::string digits; // p+1 digits
  int exponent;
};

Sci printf_scientific(double value, int precision) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%.*e", precision, value);
  Sci s{"", 0};
  char *p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.')
      s.digits.push_back(*p);
  s.exponent = std::atoi(p + 1);
  return s;
}

std::string text_of(const Sci &s) {
  return s.digits.substr(0, 1) + "." + s.digits.substr(1) + "e" + std::to_string(s.exponent);
}

template <class T> bool reads_back(const Sci &s, T value) {
  const std::string t = text_of(s);
  if constexpr (std::is_same_v<T, float>)
    return std::strtof(t.c_str(), nullptr) == value;
  else
    return std::strtod(t.c_str(), nullptr) == value;
}

// One unit up (+1) or down (-1) in the last digit, keeping the digit count.
Sci neighbour(Sci s, int direction) {
  std::size_t i = s.digits.size();
  if (direction > 0) {
    while (i > 0 && s.digits[i - 1] == '9')
      s.digits[--i] = '0';
    if (i == 0) {
      s.digits.insert(s.digits.begin(), '1');
      s.digits.pop_back();
      ++s.exponent;
    } else {
      ++s.digits[i - 1];
    }
  } else {
    while (i > 0 && s.digits[i - 1] == '0')
      s.digits[--i] = '9';
    --s.digits[i - 1];
    if (s.digits[0] == '0') {
      s.digits.erase(0, 1);
      s.digits.push_back('9');
      --s.exponent;
    }
  }
  return s;
}

Sci without_trailing_zeros(Sci s) {
  while (s.digits.size() > 1 && s.digits.back() == '0')
    s.digits.pop_back();
  return s;
}

// Exact value of the item is N followed by a single 5 in the next place.
bool exactly_half_above(double value, const Sci &n) {
  const int p = static_cast<int>(n.digits.size());
  Sci next = printf_scientific(value, p);
  if (next.exponent != n.exponent || next.digits != n.digits + "5")
    return false;
  Sci exact = printf_scientific(value, 800);
  return exact.digits.find_first_not_of('0', p + 1) == std::string::npos;
}

template <class T> Sci reference_shortest(T value) {
  for (int p = 0; p < 20; ++p) {
    const Sci n = printf_scientific(value, p);
    if (reads_back(n, value)) {
      if (exactly_half_above(value, n)) {
        const Sci up = neighbour(n, +1);
        if (reads_back(up, value))
          return without_trailing_zeros(up);
      }
      return without_trailing_zeros(n);
    }
    for (int direction : {-1, +1}) {
      const Sci c = neighbour(n, direction);
      if (reads_back(c, value))
        return without_trailing_zeros(c);
    }
  }
  return {"", 0}; // no round-trip string: reported by the caller as a mismatch
}

// Compares the digit generator with the reference; returns false on the first
// mismatch after recording it.
template <class T> bool agrees(T value) {
  const Shortest got = digits::shortest(value);
  const Sci want = reference_shortest(value);
  if (got.digits == want.digits && got.exponent == want.exponent)
    return true;
  ADD_FAILURE() << std::hexfloat << value << std::defaultfloat << " (" << value << "): got "
                << got.digits << "e" << got.exponent << ", reference " << want.digits << "e"
                << want.exponent;
  return false;
}

// True where the digits differ from to_chars's own shortest form.
template <class T> bool is_tie_mended(T value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string plain;
  for (const char *p = buf; p != r.ptr && *p != 'e'; ++p)
    if (*p != '.')
      plain.push_back(*p);
  return plain != digits::shortest(value).digits;
}

// ---------------------------------------------------------------------------

struct ShortestCase {
  const char *name;
  double value;
  bool single;
  const char *digits;
  int exponent;
};

// Ties between two shortest strings go to the larger magnitude; to_chars alone
// gives the even digit in the first four rows.
const ShortestCase shortest_cases[] = {
    {"single tie 19781.0625", 19781.0625, true, "19781063", 4},
    {"single tie 2854276.25", 2854276.25, true, "28542763", 6},
    {"single tie below one", 0.00244140625, true, "24414063", -3},
    {"double tie", 1125899906842624.25, false, "11258999068426243", 15},
    {"single 0.87266463", 0.87266463, true, "87266463", -1},
    {"single 1.4e-5", 1.4e-5, true, "14", -5},
    {"single 1.0e7", 1.0e7, true, "1", 7},
    {"smallest subnormal single", 1.4e-45, true, "1", -45},
    {"largest single", 3.4028234663852886e38, true, "34028235", 38},
    {"double 20557830.0", 20557830.0, false, "2055783", 7},
    {"double 0.1", 0.1, false, "1", -1},
    {"single 0.1 widened", static_cast<double>(0.1f), false, "10000000149011612", -1},
    {"smallest subnormal double", 4.9406564584124654e-324, false, "5", -324},
    {"largest double", 1.7976931348623157e308, false, "17976931348623157", 308},
};

TEST(ReportDigits, ShortestCases) {
  for (const ShortestCase &c : shortest_cases) {
    const Shortest s =
        c.single ? digits::shortest(static_cast<float>(c.value)) : digits::shortest(c.value);
    EXPECT_EQ(s.digits, c.digits) << c.name;
    EXPECT_EQ(s.exponent, c.exponent) << c.name;
  }
}

// The mended ties are exactly where to_chars would have printed otherwise.
TEST(ReportDigits, ToCharsTakesTheEvenDigitOnTies) {
  EXPECT_TRUE(is_tie_mended(19781.0625f));
  EXPECT_TRUE(is_tie_mended(2854276.25f));
  EXPECT_TRUE(is_tie_mended(1125899906842624.25));
  EXPECT_FALSE(is_tie_mended(19781.1875f)); // tie already settled upwards (...19 to ...2)
  EXPECT_FALSE(is_tie_mended(0.87266463f));
}

// Random bit patterns reach every exponent and the subnormals.
TEST(ReportDigits, ShortestAgreesWithReferenceOnRandomBitPatterns) {
  std::mt19937_64 random(20240601);
  int mismatches = 0;
  for (int i = 0; i < 60000 && mismatches < 10; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()) & 0x7fffffffu);
    if (std::isfinite(f) && f != 0)
      mismatches += !agrees(f);
    const double d = std::bit_cast<double>(random() & 0x7fffffffffffffffu);
    if (std::isfinite(d) && d != 0)
      mismatches += !agrees(d);
  }
  EXPECT_EQ(mismatches, 0);
}

// Values of few binary digits near 1 to 1e8 hold most of the ties.
TEST(ReportDigits, ShortestAgreesWithReferenceWhereTiesAreCommon) {
  std::mt19937_64 random(4711);
  int mismatches = 0;
  int ties = 0;
  for (int i = 0; i < 40000 && mismatches < 10; ++i) {
    const int fraction_bits = static_cast<int>(random() % 12);
    const double whole = static_cast<double>(random() % 100000000);
    const double part = static_cast<double>(random() % (1u << fraction_bits));
    const float f = static_cast<float>(whole + std::ldexp(part, -fraction_bits));
    if (f == 0)
      continue;
    ties += is_tie_mended(f);
    mismatches += !agrees(f);
    const double d =
        std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 40));
    if (d != 0)
      mismatches += !agrees(d);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(ties, 0) << "the sample should contain ties that to_chars settles downwards";
}

// Every positive finite single: hours of processor time over up to eight threads, so it runs only
// when GEONAV_EXHAUSTIVE_SINGLES is set.
TEST(ReportDigits, ShortestAgreesWithReferenceOnEverySingle) {
  if (std::getenv("GEONAV_EXHAUSTIVE_SINGLES") == nullptr)
    GTEST_SKIP() << "set GEONAV_EXHAUSTIVE_SINGLES=1 to check every single";
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const std::uint32_t last = 0x7f7fffffu; // largest finite single
  std::vector<std::thread> pool;
  std::vector<std::uint64_t> bad(threads, 0);
  std::vector<std::uint32_t> first_bad(threads, 0);
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      // gtest assertions stay on the main thread; workers only count
      for (std::uint32_t bits = 1 + t; bits <= last; bits += threads) {
        const float f = std::bit_cast<float>(bits);
        const Shortest got = digits::shortest(f);
        const Sci want = reference_shortest(f);
        if ((got.digits != want.digits || got.exponent != want.exponent) && bad[t]++ == 0)
          first_bad[t] = bits;
      }
    });
  for (std::thread &th : pool)
    th.join();
  for (unsigned t = 0; t < threads; ++t)
    EXPECT_EQ(bad[t], 0u) << "first mismatch at bits 0x" << std::hex << first_bad[t];
}

// ---------------------------------------------------------------------------

struct FixedCase {
  const char *name;
  double value;
  bool single;
  int decimals;
  const char *expected;
};

const FixedCase fixed_cases[] = {
    {"tie to even, down", 1234.125, true, 2, "1234.12"},
    {"tie to even, up", 1234.375, true, 2, "1234.38"},
    {"half to even zero", 0.5, false, 0, "0"},
    {"half to even two", 2.5, true, 0, "2"},
    {"one and a half", 1.5, false, 0, "2"},
    {"binary tie in the third decimal", 0.0625, false, 3, "0.062"},
    {"just above a decimal tie", 0.125000001, false, 2, "0.13"},
    {"single 0.1 at its own width", 0.1, true, 10, "0.1000000015"},
    {"double 0.1", 0.1, false, 20, "0.10000000000000000555"},
    {"rounds up to the next integer", 9.9996, false, 3, "10.000"},
    {"smallest subnormal single, rounded up", 1.4e-45, true, 45,
     "0.000000000000000000000000000000000000000000001"},
    {"smallest subnormal single, rounded away", 1.4e-45, true, 44,
     "0.00000000000000000000000000000000000000000000"},
    {"largest single", 3.4028234663852886e38, true, 1, "340282346638528859811704183484516925440.0"},
    {"single 1e30", 1e30, true, 5, "1000000015047466219876688855040.00000"},
    {"zero", 0.0, false, 4, "0.0000"},
};

TEST(ReportDigits, FixedCases) {
  for (const FixedCase &c : fixed_cases) {
    const std::string got = c.single ? digits::fixed(static_cast<float>(c.value), c.decimals)
                                     : digits::fixed(c.value, c.decimals);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// printf's "%.*f" is exact with ties to even: the two must agree everywhere,
// the largest double and the smallest subnormals included.
TEST(ReportDigits, FixedAgreesWithPrintf) {
  std::mt19937_64 random(99);
  std::vector<char> buf(2000);
  auto check = [&](double value, int decimals, const std::string &got) {
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals, value);
    EXPECT_EQ(got, buf.data()) << std::hexfloat << value << " with " << decimals << " decimals";
  };
  check(DBL_MAX, 2, digits::fixed(DBL_MAX, 2));
  check(DBL_TRUE_MIN, 330, digits::fixed(DBL_TRUE_MIN, 330));
  check(DBL_TRUE_MIN, 323, digits::fixed(DBL_TRUE_MIN, 323));
  for (int i = 0; i < 20000; ++i) {
    const int decimals = static_cast<int>(random() % 12);
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()) & 0x7fffffffu);
    if (std::isfinite(f))
      check(f, decimals, digits::fixed(f, decimals));
    // exactly representable ties at the rounding place: k/2^n with small n
    const double t =
        std::ldexp(static_cast<double>(random() % 1000000), -static_cast<int>(random() % 8));
    check(t, decimals % 4, digits::fixed(t, decimals % 4));
  }
}

} // namespace
