// Layout of one item in an Iw or Fw.d field, or in the free format.
#include "field.h"

#include "digits.h"

#include <cmath>
#include <cstddef>

namespace geonav::report::field {
namespace {

// Right-justifies `text` in w columns, or gives w asterisks when it is wider.
std::string fit(const std::string &text, int w) {
  const std::size_t width = static_cast<std::size_t>(w);
  if (text.size() > width)
    return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

template <class T> std::string real_of(T item, int w, int d) {
  // not-a-number and the infinities
  if (std::isnan(item))
    return fit("NaN", w);
  if (std::isinf(item))
    return fit(item < 0 ? "-Inf" : (w == 3 ? "Inf" : "+Inf"), w);
  // exact value rounded to d decimals, integer part at least "0"
  std::string body = digits::fixed(std::fabs(item), d);
  if (d == 0)
    body += '.';
  // the sign bit gives "-", unless the value rounded to zero
  const bool negative = std::signbit(item) && body.find_first_not_of("0.") != std::string::npos;
  const std::string sign = negative ? "-" : "";
  const std::size_t length = sign.size() + body.size();
  // one column too wide: the leading zero goes
  if (length == static_cast<std::size_t>(w) + 1 && body.compare(0, 2, "0.") == 0)
    return sign + body.substr(1);
  return fit(sign + body, w);
}

template <class T> std::string free_real_of(T item) {
  // not-a-number, the infinities and the two zeros
  if (std::isnan(item))
    return "NaN";
  if (std::isinf(item))
    return item < 0 ? "-Inf" : "+Inf";
  const std::string sign = std::signbit(item) ? "-" : "";
  if (item == 0)
    return sign + "0.";
  // shortest digits of the magnitude, placed by their decimal exponent
  const digits::Shortest s = digits::shortest(std::fabs(item));
  const int e = s.exponent;
  const std::size_t n = s.digits.size();
  if (e >= 0 && e <= 6) {
    const std::size_t point = static_cast<std::size_t>(e) + 1;
    if (n <= point)
      return sign + s.digits + std::string(point - n, '0') + '.';
    return sign + s.digits.substr(0, point) + '.' + s.digits.substr(point);
  }
  if (e >= -6 && e <= -1)
    return sign + "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + s.digits;
  return sign + s.digits.substr(0, 1) + '.' + s.digits.substr(1) + 'E' + (e >= 0 ? "+" : "") +
         std::to_string(e);
}

} // namespace

std::string integer(std::int32_t item, int w) { return fit(std::to_string(item), w); }

std::string real(float item, int w, int d) { return real_of(item, w, d); }
std::string real(double item, int w, int d) { return real_of(item, w, d); }

std::string free_integer(std::int32_t item) { return std::to_string(item); }
std::string free_real(float item) { return free_real_of(item); }
std::string free_real(double item) { return free_real_of(item); }

} // namespace geonav::report::field
