// Layout of one item: the integer field Iw, the real field Fw.d, and the
// free-format renderings of integers and reals. The digits come from digits.h;
// this part adds the sign, the point, the width and the overflow asterisks.
#ifndef GEONAV_REPORT_FIELD_H
#define GEONAV_REPORT_FIELD_H

#include <cstdint>
#include <string>

namespace geonav::report::field {

// Iw: right-justified decimal digits, "-" for a negative value, w asterisks
// when the number needs more than w columns.
std::string integer(std::int32_t item, int w);

// Fw.d: the exact value rounded to d decimals, right-justified. A set sign bit
// gives "-" unless every digit is 0; a string one column too wide loses its
// leading "0"; otherwise too wide gives w asterisks. NaN, +Inf ("Inf" in three
// columns) and -Inf are right-justified like numbers.
std::string real(float item, int w, int d);
std::string real(double item, int w, int d);

// Free format: as many columns as the item needs.
std::string free_integer(std::int32_t item);
std::string free_real(float item);
std::string free_real(double item);

} // namespace geonav::report::field

#endif
