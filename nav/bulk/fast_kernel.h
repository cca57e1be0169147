// Internal: the certification of the fast bulk path, shared by its two
// directions and its scalar and vector forms.
//
// The fast path evaluates each formula of the routines in double (or four
// or eight doubles at a time) at the same rounding points as the routines. Beside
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
//   second-order terms, the use of computed magnitudes for exact ones and the
//   rounding of the bound itself. A store of the routine's extended value
//   into a double (D()) adds u.
//   An elementary function contributes 10u |result|: glibc documents its
//   double and vector (libmvec) sin, cos and atan, and the double atan2 of
//   the routines, within 4 ulp (8u relative); the routine's sinl, cosl, tanl (glibc's
//   extended-format implementations, with exact argument reduction) and atanl (the x87 arctangent)
//   are within a few ulp of extended, below 2^-58 relative.
//
// No operation here underflows or overflows: the model's values are 0 or of
// magnitude 2^-300 to 2^300 (checked once per call), every value is a float
// or a product or quotient of at most five such factors, and a difference
// that would underflow is exact. So the relative bounds hold throughout.
//
// The checks. Let 2^e be the binade of x (2^e <= |x| < 2^(e+1)) and
// H = 2^(e-24). Every single in that binade is 2^(e-23) from its neighbours
// (the single 2^(e+1) has gaps 2^(e-23) below and 2^(e-22) above), so H is
// half the gap, except below f = 2^e, where the gap is 2^(e-24); there
// x >= f. A single f = fl(x) is therefore the routine's single when
// |x - f| + 2E <= H: then |x_exact - f| < H, and below 2^e the margin E < H/2
// holds. (x - f is exact; subnormal singles have half gaps of 2^-150 >= H.)
// A bound REL |x| enters as 2 REL 2^e >= REL |x|, so the test is
// |x - f| <= 2^e (2^-24 - 5 REL), one product with a power of two; with a
// bound E besides, |x - f| + 2E <= 2^e (2^-24 - 5 REL).
//
// The test is computed in double and compared with <=. Rounding is
// monotonic, so a computed sum above H means a real sum above H; a computed
// sum equal to H allows a real sum up to H (1 + 2u), which the bound absorbs
// because every bound holds at least the last rounding of x, 2u |x| >= 2u H
// 2^24. A comparison with a double threshold is certified by x + E < thr or
// x - E > thr, where by monotonicity the computed sums decide truly. An exact
// zero (x = 0, E = 0) passes; its sign comes from the same operations on the
// same zeros in both evaluations.

#ifndef GEONAV_FAST_KERNEL_H
#define GEONAV_FAST_KERNEL_H

#include <bit>
#include <cmath>
#include <cstdint>

namespace geonav::fast {
namespace {

constexpr double U = 0x1p-53;            // one rounding of a double operation
constexpr double FN = 10 * U;            // elementary function, relative to its result
constexpr double H_SCALE = 0x1p-24;      // H = 2^e H_SCALE
constexpr double PI = 3.141592653589793; // pi rounded to double, 1.3e-16 low
// The largest angle by which turn() moves a sine and cosine: 2^-7 rad. The
// misalignment corrections move the scan angles by about |misalignment| times
// |sin alpha0| (roll: zeta, pitch: alpha), and on a grid row the origin-offset
// correction moves alpha0 from the row's angle by |NSANG EWANG d|; for the
// instruments' models (misalignment of a few 1e-4 rad) that is far below the
// range. Where the fast path gives way by design: a model whose misalignment
// angle reaches 0.05 rad takes the northern and southern lines of the disk
// beyond it, one of 0.1 rad about half the disk's points, and those points go
// to the routines, counted apart (BulkOptions::wide_fallbacks). Attitude does
// not matter: it enters the instrument matrix, not these corrections; the
// way back from latitude/longitude only turns its arctangents to their
// singles and never leaves the range.
constexpr double TURN_RANGE = 0x1p-7;

// ---- scalar operations (one point at a time) ----------------------------

inline double vabs(double x) { return std::fabs(x); }
inline double vsqrt(double x) { return std::sqrt(x); }
inline double vsin(double x) { return std::sin(x); }
inline double vcos(double x) { return std::cos(x); }
inline double vatan(double x) { return std::atan(x); }
inline double to_single(double x) { return static_cast<double>(static_cast<float>(x)); }
// The binade 2^e of x (0 for 0).
inline double binade(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & 0x7ff0000000000000u);
}
// pi with the sign of y.
inline double signed_pi(double y) { return std::copysign(PI, y); }
inline bool m_and(bool a, bool b) { return a && b; }
inline bool m_or(bool a, bool b) { return a || b; }
inline bool m_not(bool a) { return !a; }
inline bool lt(double a, double b) { return a < b; }
inline bool le(double a, double b) { return a <= b; }
inline bool gt(double a, double b) { return a > b; }
inline bool ge(double a, double b) { return a >= b; }
inline double select(bool m, double a, double b) { return m ? a : b; }
inline bool every(bool m) { return m; }

// ---- certification ------------------------------------------------------

// The points of one group that have passed every check so far, and those
// that failed because an angle correction lies beyond the range of turn()
// (a model of large attitude or misalignment: they fall back by design).
template <class V, class M> struct Cert {
  M ok;
  M wide;

  explicit Cert(M start) : ok(start), wide(m_and(start, m_not(start))) {}

  // The single that the routine stores for the value x with bound E.
  V single(V x, V E) {
    const V f = to_single(x);
    ok = m_and(ok, le(vabs(x - f) + (E + E), binade(x) * V(H_SCALE)));
    return f;
  }
  // The same with the bound E + REL |x|, its relative part entering the
  // threshold as in single_rel.
  V single(V x, V E, double REL) {
    const V f = to_single(x);
    ok = m_and(ok, le(vabs(x - f) + (E + E), binade(x) * V(H_SCALE - 5 * REL)));
    return f;
  }
  // The same with the bound REL |x|.
  V single_rel(V x, double REL) {
    const V f = to_single(x);
    ok = m_and(ok, le(vabs(x - f), binade(x) * V(H_SCALE - 5 * REL)));
    return f;
  }

  // The routine's comparison value < threshold.
  M less(V x, V E, double threshold) {
    ok = m_and(ok, m_or(lt(x + E, V(threshold)), gt(x - E, V(threshold))));
    return lt(x, V(threshold));
  }

  // The routine's comparison value > threshold.
  M greater(V x, V E, double threshold) {
    ok = m_and(ok, m_or(gt(x - E, V(threshold)), lt(x + E, V(threshold))));
    return gt(x, V(threshold));
  }

  // A condition of the analysis.
  void require(M condition) { ok = m_and(ok, condition); }
  // An argument within the range the bounds of the functions assume.
  void within(V x, double limit) { ok = m_and(ok, le(vabs(x), V(limit))); }
};

// Sine and cosine of a single x1 = x0 + delta from those of x0 (fast values
// S0, C0, each within 8u of its own magnitude), where x0 is known within
// E_x0, and the small difference delta = x1 - x0, |delta| <= 2^-7 (checked, TURN_RANGE):
//   cos delta = 1 - d^2/2 + d^4/24 - d^6/720, truncation below d^8/8! <
//     2^-71; the roundings: 2u
//   sin delta = d (1 - d^2/6 + d^4/120 - d^6/5040), truncation below
//     |d|^9/9! < 2^-81 |d|; the roundings, with that of d: 4u
//   sin x1 = S0 cd + C0 sd, cos x1 = C0 cd - S0 sd: 8u on S0 and C0, the
//     above, two products and the sum: at most 16u of |S0 cd| + |C0 sd|
//     (resp. |C0 cd| + |S0 sd|); the routine's sinl and cosl of x1: 2^-58
//   the error of x0 moves both by at most E_x0 (slopes at most 1)
// So E = (FN + 8u) (|S0 cd| + |C0 sd|) + E_x0 covers both evaluations.
template <class V> struct Turned { V S, C, E_S, E_C; };
// Always inlined: a call would pass the groups of points through memory.
template <class V, class M>
[[gnu::always_inline]] inline Turned<V> turn(Cert<V, M> &c, V S0, V C0, V x0, V x1, V E_x0) {
  const V d = x1 - x0;
  c.within(d, TURN_RANGE);
  c.wide = m_or(c.wide, gt(vabs(d), V(TURN_RANGE)));
  const V d2 = d * d;
  const V cd = V(1) + d2 * (V(-0.5) + d2 * (V(1.0 / 24) - d2 * V(1.0 / 720)));
  const V sd = d * (V(1) + d2 * (V(-1.0 / 6) + d2 * (V(1.0 / 120) - d2 * V(1.0 / 5040))));
  const V a = S0 * cd, b = C0 * sd, e = C0 * cd, f = S0 * sd;
  return {a + b, e - f, V(FN + 8 * U) * (vabs(a) + vabs(b)) + E_x0,
          V(FN + 8 * U) * (vabs(e) + vabs(f)) + E_x0};
}

} // namespace
} // namespace geonav::fast

#endif
