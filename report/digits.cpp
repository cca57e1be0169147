// Digit generation for real items.
//
// std::to_chars gives both conversions from the exact binary value: its
// shortest scientific form is the shortest round-trip string nearest to the
// exact value, and its fixed form with a precision is the exact expansion
// rounded with ties to the even digit. The one rule it lacks: when two shortest
// strings are equally near the exact value it keeps the even last digit, where
// the report keeps the one of larger magnitude. That case is found and mended
// here.
#include "digits.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

namespace geonav::report::digits {
namespace {

// Significant digits in the longest exact decimal expansion of a double (the
// smallest subnormal has 751 of them, the largest value 309).
constexpr int EXACT_DIGITS = 800;

// Splits to_chars's scientific text "d.ddde+XX" into digits and exponent.
Shortest split_scientific(const char *first, const char *last) {
  Shortest s;
  const char *p = first;
  for (; p != last && *p != 'e'; ++p)
    if (*p != '.')
      s.digits.push_back(*p);
  assert(p != last);
  ++p;
  if (p != last && *p == '+')
    ++p;
  std::from_chars(p, last, s.exponent);
  return s;
}

template <class T> Shortest scientific(T value, int precision) {
  char buf[EXACT_DIGITS + 16];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  assert(r.ec == std::errc{});
  return split_scientific(buf, r.ptr);
}

// True when the exact value of `value` is d1.d2...dn5 x 10^e, with nothing after the 5.
template <class T> bool exactly_half_above(T value, const Shortest &s) {
  const int n = static_cast<int>(s.digits.size());
  // The value rounded to n+1 digits is cheap and excludes nearly every case.
  Shortest next = scientific(value, n);
  if (next.exponent != s.exponent || next.digits != s.digits + '5')
    return false;
  Shortest exact = scientific(value, EXACT_DIGITS);
  for (std::size_t i = n + 1; i < exact.digits.size(); ++i)
    if (exact.digits[i] != '0')
      return false;
  return true;
}

// The string one unit higher in the last digit, without trailing zeros.
Shortest one_up(Shortest s) {
  std::size_t i = s.digits.size();
  while (i > 0 && s.digits[i - 1] == '9')
    s.digits[--i] = '0';
  if (i == 0) {
    s.digits.insert(s.digits.begin(), '1');
    ++s.exponent;
  } else {
    ++s.digits[i - 1];
  }
  while (s.digits.size() > 1 && s.digits.back() == '0')
    s.digits.pop_back();
  return s;
}

template <class T> bool reads_back(const Shortest &s, T value) {
  std::string text =
      s.digits.substr(0, 1) + '.' + s.digits.substr(1) + 'e' + std::to_string(s.exponent);
  T back{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), back);
  return r.ec == std::errc{} && back == value;
}

template <class T> Shortest shortest_of(T value) {
  assert(std::isfinite(value) && value > 0);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  assert(r.ec == std::errc{});
  Shortest s = split_scientific(buf, r.ptr);
  // A tie that to_chars settled on the lower string goes to the upper one,
  // provided the upper one also reads back to the value.
  if (exactly_half_above(value, s)) {
    Shortest up = one_up(s);
    if (reads_back(up, value))
      return up;
  }
  return s;
}

template <class T> std::string fixed_of(T value, int decimals) {
  assert(std::isfinite(value) && !std::signbit(value) && decimals >= 0);
  // 309 integer digits at most, the point and the decimals.
  std::string out(320 + static_cast<std::size_t>(decimals), '\0');
  auto r =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  assert(r.ec == std::errc{});
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

} // namespace

Shortest shortest(float value) { return shortest_of(value); }
Shortest shortest(double value) { return shortest_of(value); }
std::string fixed(float value, int decimals) { return fixed_of(value, decimals); }
std::string fixed(double value, int decimals) { return fixed_of(value, decimals); }

} // namespace geonav::report::digits
