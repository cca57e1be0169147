// Internal: the fast scan angles -> latitude/longitude step of one group of
// points (one double, or four), with its error analysis.
//
// The steps are those of LPOINT, in their order, with their names; the scan
// angles come from EVLN and SCPX themselves. Each value's bound E (fast_kernel.h) follows on the line after it:
// what is rounded where, and what the inputs' bounds contribute. A value
// marked "exact" is a product of two singles, exact in double and in
// extended, so both evaluations round the same real number and need no check.
#ifndef GEONAV_FAST_LP_TO_LL_KERNEL_H
#define GEONAV_FAST_LP_TO_LL_KERNEL_H

#include "fast_internal.h"
#include "fast_kernel.h"

namespace geonav::fast {
namespace {

template <class V, class M> struct LpPoint {
  V LAT, LON;
  M located; // status 0
  M ok;      // certified
};

template <class V, class M> LpPoint<V, M> lp_point(const Consts &k, V NSANG, V EWANG, M all) {
  constexpr double GRAZING = 1e-9;
  constexpr double K = static_cast<double>(1.0067396f);
  Cert<V, M> c(all);

  // ---- origin-offset correction
  const V od = NSANG * EWANG * V(k.d);
  // NSANG * EWANG exact; times d: 2u |od|
  const V alpha0 = c.single(NSANG - od, V(2 * U) * (vabs(od) + vabs(NSANG - od)));
  // 2u |od| + 2u |alpha0|
  const V oz = V(0.5) * NSANG * NSANG * V(k.d);
  // 0.5 NSANG NSANG exact; times d: 2u |oz|
  const V zeta0 = c.single(EWANG + oz, V(2 * U) * (vabs(oz) + vabs(EWANG + oz)));
  // 2u |oz| + 2u |zeta0|
  c.within(alpha0, 1.5);
  c.within(zeta0, 1.5);

  // ---- misalignment correction
  const V ca = vcos(alpha0);
  const V calpha = c.single(ca, V(FN) * vabs(ca) + V(FN_ARG) * vabs(alpha0));
  // function
  const V sa = vsin(alpha0);
  const V salpha = c.single(sa, V(FN) * vabs(sa) + V(FN_ARG) * vabs(alpha0));
  // function
  const V cz = vcos(zeta0);
  const V czeta = c.single(cz, V(FN) * vabs(cz) + V(FN_ARG) * vabs(zeta0));
  // function
  const V p = to_single(V(k.PITCHMIS) * salpha);
  // exact
  const V fq = V(k.f) / czeta;
  const V q = c.single(fq, V(2 * U) * vabs(fq));
  // one division: 2u |q|
  const V tz = vtan(zeta0);
  const V E_tz = V(FN) * vabs(tz) + V(FN_ARG) * vabs(zeta0);
  // function
  const V s1 = tz + q;
  const V E_s1 = E_tz + V(2 * U) * vabs(s1);
  // E_tz, plus the sum: 2u |s1|
  const V m1 = s1 * p;
  const V E_m1 = vabs(p) * E_s1 + V(2 * U) * vabs(m1);
  // |p| E_s1, plus the product: 2u |m1|
  const V r1 = calpha / czeta;
  // 2u |r1|
  const V r2 = V(1) - r1;
  const V E_r2 = V(2 * U) * (vabs(r1) + vabs(r2));
  // E_r1, plus the difference: 2u |r2|
  const V r3 = V(k.ROLLMIS) * r2;
  const V E_r3 = V(vabs(V(k.ROLLMIS))) * E_r2 + V(2 * U) * vabs(r3);
  // |ROLLMIS| E_r2, plus the product: 2u |r3|
  const V am = alpha0 - m1;
  const V al = am - r3;
  const V alpha = c.single(al, E_m1 + E_r3 + V(2 * U) * (vabs(am) + vabs(al)));
  // E_m1 + E_r3, plus two differences: 2u |am| + 2u |al|
  const V zr = V(k.ROLLMIS) * V(k.f) * salpha;
  const V zs = zr + zeta0;
  const V zeta = c.single(zs, V(2 * U) * (V(2) * vabs(zr) + vabs(zs)));
  // two products: 4u |zr|, plus the sum: 2u |zs|
  c.within(alpha, 1.5);
  c.within(zeta, 1.5);

  // ---- line of sight in the instrument frame
  const V cc = vcos(zeta);
  const V cs = c.single(cc, V(FN) * vabs(cc) + V(FN_ARG) * vabs(zeta));
  // function
  const V sz = vsin(zeta);
  const V v1 = c.single(sz, V(FN) * vabs(sz) + V(FN_ARG) * vabs(zeta));
  // function
  const V sal = vsin(alpha);
  const V w2 = -(sal * cs);
  const V v2 = c.single(w2, (V(FN) * vabs(sal) + V(FN_ARG) * vabs(alpha)) * cs +
                                V(2 * U) * vabs(w2));
  // function times |c|, plus the product: 2u |v2|
  const V cal = vcos(alpha);
  const V w3 = cal * cs;
  const V v3 = c.single(w3, (V(FN) * vabs(cal) + V(FN_ARG) * vabs(alpha)) * cs +
                                V(2 * U) * vabs(w3));
  // function times |c|, plus the product: 2u |v3|

  // ---- line of sight in the earth-fixed frame
  V u[3], E_u[3];
  for (int i = 0; i < 3; ++i) {
    const V t1 = V(k.M[i][0]) * v1;
    const V t2 = V(k.M[i][1]) * v2;
    const V t3 = V(k.M[i][2]) * v3;
    u[i] = t1 + t2 + t3;
    E_u[i] = V(7 * U) * (vabs(t1) + vabs(t2) + vabs(t3));
    // three products and two sums, each at most the sum S of the terms'
    // magnitudes: 2u 3 S; the routine's store to double: u S
  }

  // ---- ray meets the ellipsoid
  const V a = u[0] * u[0] + u[1] * u[1] + V(K) * (u[2] * u[2]);
  const V E_a = (V(2) * vabs(u[0]) + E_u[0]) * E_u[0] + (V(2) * vabs(u[1]) + E_u[1]) * E_u[1] +
                V(K) * (V(2) * vabs(u[2]) + E_u[2]) * E_u[2] + V(10 * U) * a;
  // |x^2 - y^2| <= (2|x| + E) E for each square; six operations on
  // non-negative terms, each at most a: 2u 4a; the store to double: u a
  const V b = V(k.S[0]) * u[0] + V(k.S[1]) * u[1] + V(k.KS3) * u[2];
  const V E_b = vabs(V(k.S[0])) * E_u[0] + vabs(V(k.S[1])) * E_u[1] + vabs(V(k.KS3)) * E_u[2] +
                V(9 * U) *
                    (vabs(V(k.S[0]) * u[0]) + vabs(V(k.S[1]) * u[1]) + vabs(V(k.KS3) * u[2]));
  // the inputs' E times |SATPOS|; k SATPOS(3) rounded once, three products
  // and two sums, each at most the sum S of the magnitudes: 2u 4S; store: u S
  const V bb = b * b;
  const V qa = V(k.QCONST) * a;
  V DELTA = bb - qa;
  const V E_DELTA = (V(2) * vabs(b) + E_b) * E_b + vabs(V(k.QCONST)) * E_a +
                    V(5 * U) * (bb + vabs(qa));
  // (2|b| + E_b) E_b + |QCONST| E_a; two products and the difference, each at
  // most b^2 + |QCONST a|: 2u 2; the store to double: u
  const M grazing = c.less(vabs(DELTA), E_DELTA, GRAZING);
  // |DELTA| is 1-Lipschitz; where |DELTA| >= 1e-9 + E both evaluations have
  // the sign of the fast DELTA, so the sign test needs no check of its own
  DELTA = select(grazing, V(0), DELTA);
  const M missed = lt(DELTA, V(0));
  const M seen = m_not(missed);
  const V DELTA_seen = select(seen, DELTA, V(1));
  const V sq = vsqrt(DELTA_seen);
  const V E_sq = select(grazing, V(0),
                        V(1.001) * E_DELTA / vsqrt(vabs(DELTA_seen - E_DELTA)) +
                            V(2 * U) * sq);
  // |sqrt x - sqrt y| <= |x - y| / sqrt(min(x, y)), both at least
  // DELTA - E_DELTA > 1e-9 (1.001 for the rounding of that square root);
  // the square root: 2u sq; a grazing line of sight has DELTA = 0 in both
  const V n = b + sq;
  const V E_n = E_b + E_sq + V(2 * U) * vabs(n);
  // the sum: 2u |n|
  const V t = -n / a;
  Cert<V, M> ct(all);
  ct.ok = gt(a - E_a, V(0.25));
  const V E_t = V(1.001) * (E_n + vabs(t) * E_a) / (a - E_a) + V(3 * U) * vabs(t);
  // |n/a - n*/a*| <= (E_n + |t| E_a) / (a - E_a); the division: 2u |t|;
  // the store to double: u |t|
  const M in_front = ct.greater(t, E_t, 0.0);

  // ---- earth point
  Cert<V, M> cg(all);
  V P[3];
  for (int i = 0; i < 3; ++i) {
    const V ut = u[i] * t;
    const V Pi = V(k.S[i]) + ut;
    P[i] = cg.single(Pi, vabs(u[i]) * E_t + (vabs(t) + V(2) * E_t) * E_u[i] +
                             V(2 * U) * (vabs(ut) + vabs(Pi)));
    // |u| E_t + (|t| + 2 E_t) E_u; the product and the sum: 2u (|ut| + |P|)
  }

  // ---- geodetic latitude and longitude
  const V rr = vsqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
  const V r = cg.single(rr, V(5 * U) * rr);
  // squares exact; two sums, 2u each on the square, halved by the square
  // root: 2u r; the square root: 2u r
  const V ss = P[2] / r;
  const V s = cg.single(ss, V(2 * U) * vabs(ss));
  // the division: 2u |s|
  const V ww = vsqrt(V(1) - s * s);
  const V w = cg.single(ww, V(4 * U) * ww);
  // s^2 exact; the difference, 2u w^2, halved by the root: u w; the root: 2u w
  const V ii = s * V(K) / w;
  const V inner = cg.single(ii, V(2 * U) * vabs(ii));
  // s k exact; the division: 2u |inner|
  const V la = vatan(inner);
  const V LAT = cg.single(la, V(FN) * vabs(la) + V(FN_ARG) * vabs(inner));
  // function
  const V lo = vatan2(P[1], P[0]);
  const V LON = cg.single(lo, V(2 * FN) * vabs(lo));
  // the fast path's atan2 (4 ulp) and the routine's double atan2 (4 ulp);
  // the signs of P2 and P1 are common, so both take the same branch

  LpPoint<V, M> out;
  out.LAT = LAT;
  out.LON = LON;
  out.located = m_and(seen, in_front);
  out.ok = m_and(c.ok, m_or(missed, m_and(ct.ok, m_or(m_not(in_front), cg.ok))));
  return out;
}

} // namespace
} // namespace geonav::fast

#endif
