// Digit generation for real items, apart from any layout.
//
// Two conversions, both from the exact binary value of a single or a double:
//  - the shortest digit string that reads back to the same value at the item's
//    own width, nearest to the exact value, and of two equally near candidates
//    the one of larger magnitude;
//  - the exact fixed-point digits for a given count of decimals, with a
//    remainder of exactly one half going to the even last digit.
#ifndef GEONAV_REPORT_DIGITS_H
#define GEONAV_REPORT_DIGITS_H

#include <string>

namespace geonav::report::digits {

// d1 d2 ... dn (d1 not 0, no trailing zeros), standing for d1.d2...dn x 10^exponent.
struct Shortest {
  std::string digits;
  int exponent = 0;
};

// Shortest round-trip digits of a positive, finite, non-zero value.
Shortest shortest(float value);
Shortest shortest(double value);

// Exact fixed-point form of a non-negative finite value with `decimals` digits
// after the point: "I.FFF", the integer part with at least one digit; "I" alone
// when `decimals` is 0.
std::string fixed(float value, int decimals);
std::string fixed(double value, int decimals);

} // namespace geonav::report::digits

#endif
