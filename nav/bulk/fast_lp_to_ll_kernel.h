// Internal: the fast scan angles -> latitude/longitude step of one group of
// points (one double, or a vector of them), with its error analysis.
//
// The steps are those of LPOINT, in their order, with their names; the scan
// angles come from EVLN and SCPX themselves. Each value's bound E (fast_kernel.h) follows on the
// line after it: what is rounded where, and what the inputs' bounds contribute. A value marked
// "exact" is a product of two singles, exact in double and in extended, so both evaluations round
// the same real number and need no check.
#ifndef GEONAV_FAST_LP_TO_LL_KERNEL_H
#define GEONAV_FAST_LP_TO_LL_KERNEL_H

#include "fast_internal.h"
#include "fast_kernel.h"
#include "numerics.h"

namespace geonav::fast {
namespace {

template <class V, class M> struct LpPoint {
  V LAT, LON;
  M located; // status 0
  M ok;      // certified
  M wide;    // not certified, an angle correction beyond turn()'s range
};

// The N-S angle of a grid row, the same at every point of it, with its
// sine and cosine as the vector functions give them (within 8u each).
template <class V> struct RowAngle { V NSANG, S, C; };

// With ROW, every point has the row's N-S angle: the sines and cosines of
// alpha0 and alpha are turned from those of the row's angle (exact, as it is
// a single) instead of being evaluated at each point.
template <class V, class M, bool ROW = false>
LpPoint<V, M> lp_point(const Consts &k, V NSANG, V EWANG, M all, const RowAngle<V> &row = {}) {
  constexpr double GRAZING = num::GRAZING;
  constexpr double K = num::K;
  Cert<V, M> c(all);

  // ---- origin-offset correction
  const V od = NSANG * EWANG * V(k.d);
  const V a0 = NSANG - od;
  const V alpha0 = c.single(a0, V(2 * U) * vabs(od), 2 * U);
  // NSANG EWANG exact; times d: 2u |od|; the difference: 2u |alpha0|
  const V oz = V(0.5) * NSANG * NSANG * V(k.d);
  const V z0 = EWANG + oz;
  const V zeta0 = c.single(z0, V(2 * U) * vabs(oz), 2 * U);
  // 0.5 NSANG NSANG exact; times d: 2u |oz|; the sum: 2u |zeta0|
  c.within(alpha0, 1.5);
  c.within(zeta0, 1.5);

  // ---- misalignment correction
  V ca0, sa0, calpha, salpha;
  if constexpr (ROW) {
    const Turned<V> t0 = turn(c, row.S, row.C, row.NSANG, alpha0, V(0));
    calpha = c.single(t0.C, t0.E_C);
    salpha = c.single(t0.S, t0.E_S);
    // turned from the row's angle
  } else {
    ca0 = vcos(alpha0);
    sa0 = vsin(alpha0);
    calpha = c.single_rel(ca0, FN);
    salpha = c.single_rel(sa0, FN);
    // functions
  }
  const V cz0 = vcos(zeta0);
  const V czeta = c.single_rel(cz0, FN);
  // function; positive, as |zeta0| <= 1.5
  const V p = to_single(V(k.PITCHMIS) * salpha);
  // exact
  const V icz = V(1) / czeta;
  // 1 / czeta, one rounding: 2u; the routine divides by czeta itself, so each
  // quotient by czeta below takes the reciprocal's 2u and the product's 2u
  const V q = c.single_rel(V(k.f) * icz, 4 * U);
  // the quotient by czeta
  const V sz0 = vsin(zeta0);
  const V tz = sz0 / cz0;
  const V s1 = tz + q;
  const V m1 = s1 * p;
  const V E_m1 = vabs(p) * V(2 * FN + 4 * U) * (vabs(tz) + vabs(q)) + V(2 * U) * vabs(m1);
  // tan as sin / cos: two functions (8u each) and the division (u) against
  // the routine's tanl: 2 FN + 2u on |tz|; the sum: 2u |s1| <= 2u (|tz| +
  // |q|); times |p|; the product: 2u |m1|
  const V r1 = calpha * icz;
  const V r2 = V(1) - r1;
  const V r3 = V(k.ROLLMIS) * r2;
  const V E_r3 = V(std::fabs(k.ROLLMIS) * U) * (V(4) * r1 + V(4) * vabs(r2));
  // the quotient by czeta: 4u r1 (positive); the difference: 2u |r2|; times
  // |ROLLMIS|; the product: 2u |r3| = 2u |ROLLMIS| |r2|
  const V am = alpha0 - m1;
  const V al = am - r3;
  const V alpha = c.single(al, E_m1 + E_r3 + V(2 * U) * vabs(am), 2 * U);
  // two differences: 2u |am| + 2u |alpha|
  const V zr = V(k.ROLLMIS * k.f) * salpha;
  const V zs = zr + zeta0;
  const V zeta = c.single(zs, V(4 * U) * vabs(zr), 2 * U);
  // ROLLMIS f as the routine forms it is exact for f = +-1 and rounded
  // once otherwise, times salpha: 4u |zr|; the sum: 2u |zeta|
  c.within(alpha, 1.5);
  c.within(zeta, 1.5);

  // ---- line of sight in the instrument frame
  // sines and cosines of zeta and alpha turned from those of zeta0, and of
  // alpha0 or the row's angle
  const Turned<V> z = turn(c, sz0, cz0, zeta0, zeta, V(0));
  const Turned<V> a1 =
      ROW ? turn(c, row.S, row.C, row.NSANG, alpha, V(0)) : turn(c, sa0, ca0, alpha0, alpha, V(0));
  const V cs = c.single(z.C, z.E_C);
  const V v1 = c.single(z.S, z.E_S);
  const V v2 = c.single(-(a1.S * cs), a1.E_S * cs, 2 * U);
  const V v3 = c.single(a1.C * cs, a1.E_C * cs, 2 * U);
  // times the single c (positive), then the product: 2u

  // ---- line of sight in the earth-fixed frame, and the ray meets the
  // ellipsoid: the bounds of u, a, b and DELTA are the model's constants
  // (make_consts, from |v| <= 1)
  V u[3];
  for (int i = 0; i < 3; ++i)
    u[i] = V(k.M[i][0]) * v1 + V(k.M[i][1]) * v2 + V(k.M[i][2]) * v3;
  const V a = u[0] * u[0] + u[1] * u[1] + V(K) * (u[2] * u[2]);
  const V b = V(k.S[0]) * u[0] + V(k.S[1]) * u[1] + V(k.KS3) * u[2];
  V DELTA = b * b - V(k.QCONST) * a;
  const M grazing = c.less(vabs(DELTA), V(k.E_DELTA), GRAZING);
  // |DELTA| is 1-Lipschitz. Where |DELTA| > 1e-9 + E both evaluations have
  // the sign of the fast DELTA, so the sign test needs no check of its own
  DELTA = select(grazing, V(0), DELTA);
  const M missed = lt(DELTA, V(0));
  if (every(m_and(missed, c.ok))) {
    // every point of the group certified off the earth
    LpPoint<V, M> out;
    out.LAT = out.LON = V(0);
    out.located = m_not(missed);
    out.ok = c.ok;
    out.wide = c.wide;
    return out;
  }
  const V sq = vsqrt(select(missed, V(1), DELTA));
  const V E_sq = select(grazing, V(0), V(0.52 * k.E_DELTA) / sq + V(2 * U) * sq);
  // |sqrt x - sqrt y| = |x - y| / (sqrt x + sqrt y) <= |x - y| / (2 sqrt
  // min(x, y)); the fast, the routine's and the real DELTA are all at least
  // DELTA - E > 0.98 DELTA, as E_DELTA <= 1e-11 (make_consts): 0.52 E / sq
  // for both evaluations; the square root: 2u sq. A grazing line of sight has
  // DELTA = 0 in both.
  const V n = b + sq;
  const V E_n = V(k.E_b) + E_sq + V(2 * U) * vabs(n);
  // the sum: 2u |n|
  const V inva = V(1) / a;
  const V t = -n * inva;
  Cert<V, M> ct(all);
  ct.require(gt(a, V(k.E_a * 200)));
  const V E_t = V(1.01) * (E_n + vabs(t) * V(k.E_a)) * inva + V(4 * U) * vabs(t);
  // |n/a - n*/a*| <= (E_n + |t| E_a) / (a - E_a), with a - E_a >= 0.995 a;
  // the reciprocal and the product: 3u |t|, the routine's division and its
  // store to double: u |t|
  const M in_front = ct.greater(t, E_t, 0.0);

  // ---- earth point
  Cert<V, M> cg(all);
  const V at = vabs(t);
  V P[3];
  for (int i = 0; i < 3; ++i)
    P[i] = cg.single(V(k.S[i]) + u[i] * t, E_t * V(k.E_P_t[i]) + at * V(k.E_P_abs_t[i]), 2 * U);
  // |u| E_t + (|t| + 2 E_t) E_u + 2u |u t| with |u| <= UM (make_consts);
  // the sum: 2u |P|

  // ---- geodetic latitude and longitude
  const V r = cg.single_rel(vsqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]), 5 * U);
  // squares exact; two sums, 2u each on the square, halved by the square
  // root: 2u r; the square root: 2u r
  const V s = cg.single_rel(P[2] / r, 2 * U);
  // the division
  const V w = cg.single_rel(vsqrt(V(1) - s * s), 4 * U);
  // s^2 exact; the difference, 2u w^2, halved by the root: u w; the root: 2u w
  const V inner = cg.single_rel(s * V(K) / w, 2 * U);
  // s k exact; the division
  const V LAT = cg.single_rel(vatan(inner), FN);
  // function
  const V az = vatan(P[1] / P[0]);
  const V LON = cg.single_rel(select(lt(P[0], V(0)), az + signed_pi(P[1]), az), 2 * FN);
  cg.require(m_not(m_and(le(P[0], V(0)), ge(P[0], V(0)))));
  // atan2(P2, P1) as atan(P2 / P1), plus pi with the sign of P2 where P1 < 0
  // (P1 = 0 goes to the routine): the division, through atan's slope
  // 1 / (1 + z^2): at most 1.3u |atan z|; atan: FN; pi's rounding, against
  // |LON| >= pi/2: 0.1u; the sum: 2u |LON|; the routine's double atan2 (4
  // ulp): 8u. P2 and P1 are common singles, so both take the same branch.

  LpPoint<V, M> out;
  out.LAT = LAT;
  out.LON = LON;
  out.located = m_and(m_not(missed), in_front);
  out.ok = m_and(c.ok, m_or(missed, m_and(ct.ok, m_or(m_not(in_front), cg.ok))));
  out.wide = c.wide;
  return out;
}

} // namespace
} // namespace geonav::fast

#endif
