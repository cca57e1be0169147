// Internal: the certification of the fast bulk path, shared by its two
// directions and its scalar and vector forms.
//
// The fast path evaluates each formula of the routines in double (or four
// doubles at a time) at the same rounding points as the routines. Beside
// every value x it carries a bound E on |x_fast - x*| + |x_exact - x*|, where
// x* is the value of the formula in real arithmetic from the same inputs and
// x_exact the value the routine computes in extended precision. So E bounds
// the distance between the fast value and the routine's value.
//
// Where the routine rounds to single, the point is certified when the whole
// interval [x - E, x + E] rounds to one single: the routine's value lies in
// it, rounding is monotonic, so the routine stores that single too, and every
// later step starts from the same singles in both evaluations. Where the
// routine compares (the grazing threshold, the sign of t), the point is
// certified when the interval lies wholly on one side. A point that fails a
// check is recomputed by the routine itself.
//
// Units of the bounds:
//   u = 2^-53, one rounding of a double operation, relative to its result.
//   One operation contributes 2u |result|: u for the fast path, at most
//   2^-64 for the same operation in extended precision, and the rest covers
//   second-order terms and the use of computed magnitudes for exact ones.
//   A store of the routine's extended value into a double (D()) adds u.
//   An elementary function contributes 10u |result| + 2^-60 |argument|:
//   glibc's double and vector (libmvec) sin, cos, tan, atan and atan2 are
//   documented within 4 ulp (8u relative); the x87 functions behind sinl,
//   cosl, tanl, atanl are within a few ulp of extended (2^-62 relative) plus
//   the reduction error of the 66-bit pi of the x87, at most 2^-64 |argument|
//   for the arguments admitted here.
//
// No operation here underflows or overflows: the model's values are 0 or of
// magnitude 2^-300 to 2^300 (checked once per call), every value is a float
// or a product or quotient of at most five such factors, and a difference
// that would underflow is exact. So the relative bounds hold throughout.
//
// The checks use a radius r = E (1 + 2^-40) + 2^-50 |x|, which keeps the
// rounding of x - r, x + r and of r itself on the safe side.
#ifndef GEONAV_FAST_KERNEL_H
#define GEONAV_FAST_KERNEL_H

#include <bit>
#include <cmath>
#include <cstdint>

namespace geonav::fast {
namespace {

constexpr double U = 0x1p-53;     // one rounding of a double operation
constexpr double FN = 10 * U;     // elementary function, relative to its result
constexpr double FN_ARG = 0x1p-60; // elementary function, relative to its argument
constexpr double FLT_BIG = 3.4028234663852886e38; // the largest single

// ---- scalar operations (one point at a time) ----------------------------

inline double vabs(double x) { return std::fabs(x); }
inline double vsqrt(double x) { return std::sqrt(x); }
inline double vsin(double x) { return std::sin(x); }
inline double vcos(double x) { return std::cos(x); }
inline double vtan(double x) { return std::tan(x); }
inline double vatan(double x) { return std::atan(x); }
inline double vatan2(double y, double x) { return std::atan2(y, x); }
inline double to_single(double x) { return static_cast<double>(static_cast<float>(x)); }
inline bool same_single(double a, double b) {
  return std::bit_cast<std::uint32_t>(static_cast<float>(a)) ==
         std::bit_cast<std::uint32_t>(static_cast<float>(b));
}
inline bool m_and(bool a, bool b) { return a && b; }
inline bool m_or(bool a, bool b) { return a || b; }
inline bool m_not(bool a) { return !a; }
inline bool lt(double a, double b) { return a < b; }
inline bool le(double a, double b) { return a <= b; }
inline bool gt(double a, double b) { return a > b; }
inline bool ge(double a, double b) { return a >= b; }
inline double select(bool m, double a, double b) { return m ? a : b; }
inline bool all_true(double) { return true; }

// ---- certification ------------------------------------------------------

// The points of one group that have passed every check so far.
template <class V, class M> struct Cert {
  M ok;

  explicit Cert(M start) : ok(start) {}

  static V radius(V x, V E) { return E * V(1 + 0x1p-40) + vabs(x) * V(0x1p-50); }

  // The single that the routine stores for the value x with bound E.
  V single(V x, V E) {
    const V r = radius(x, E);
    const V lo = x - r;
    const V hi = x + r;
    ok = m_and(ok, m_and(m_and(gt(lo, V(-FLT_BIG)), lt(hi, V(FLT_BIG))), same_single(lo, hi)));
    return to_single(x);
  }

  // The routine's comparison value < threshold.
  M less(V x, V E, double threshold) {
    const V r = radius(x, E);
    ok = m_and(ok, m_or(lt(x + r, V(threshold)), ge(x - r, V(threshold))));
    return lt(x, V(threshold));
  }

  // The routine's comparison value > threshold.
  M greater(V x, V E, double threshold) {
    const V r = radius(x, E);
    ok = m_and(ok, m_or(gt(x - r, V(threshold)), le(x + r, V(threshold))));
    return gt(x, V(threshold));
  }

  // An argument that the bounds of the elementary functions admit.
  void within(V x, double limit) { ok = m_and(ok, le(vabs(x), V(limit))); }
};

} // namespace
} // namespace geonav::fast

#endif
