// Internal: the fast latitude/longitude -> line/pixel step of one group of
// points (one double, or a vector of them), with its error analysis.
//
// The steps are those of GPOINT_SILENT and EVSC2LPF, in their order, with
// their names. Each value's bound E (fast_kernel.h) follows on the line after
// it. A value marked "exact" is a product of two singles, exact in double and
// in extended, so both evaluations round the same real number.
#ifndef GEONAV_FAST_LL_TO_LP_KERNEL_H
#define GEONAV_FAST_LL_TO_LP_KERNEL_H

#include "fast_internal.h"
#include "fast_kernel.h"
#include "numerics.h"

namespace geonav::fast {
namespace {

template <class V, class M> struct LlPoint {
  V LINE, PIXEL;
  M visible; // status 0
  M ok;      // certified
  M wide;    // not certified, an angle correction beyond turn()'s range
};

template <class V, class M> LlPoint<V, M> ll_point(const Consts &k, V LAT, V LON, M all) {
  constexpr double K = num::K;
  constexpr double INV_K = 1 / K; // rounded once: u relative
  constexpr double LATC1 = num::LATC1;
  constexpr double SER2 = num::SER2;
  constexpr double SER1 = num::SER1;
  constexpr double RADC = num::RADC;
  constexpr double HALF = static_cast<double>(-0.5f);
  Cert<V, M> c(all);
  c.within(LAT, 1.6);

  // ---- sine of the geodetic latitude
  const V s0 = c.single_rel(vsin(LAT), FN);
  // function
  const V w = c.single_rel(s0 * V(LATC1) * s0, 2 * U);
  // s0 LATC1 exact; times s0

  // ---- sine of the geocentric latitude
  const V h2 = (V(SER2) * w - V(SER1)) * w;
  const V s = c.single_rel((h2 + V(1)) * s0 * V(INV_K), 8 * U);
  // SER2 w exact; the difference and the product: 4u |h2|, with
  // |h2| <= 0.0068 against h2 + 1 >= 0.99: 0.03u; the sum and the product:
  // 4u; the division by k as the product with 1/k: u for the rounded 1/k and
  // 2u for the product

  // ---- local earth radius, in equatorial radii
  const V sigma = to_single(s * s);
  // exact
  const V wp = to_single(V(RADC) * sigma);
  // exact
  const V rho = c.single_rel((V(SER2) * wp - V(SER1)) * wp + V(1), 3 * U);
  // SER2 wp exact; the difference and the product: 4u of at most 0.0034;
  // the sum: 2u |rho|, rho >= 0.99

  // ---- earth point
  const V x3 = to_single(s * rho);
  // exact
  const V cc = c.single_rel(vsqrt(V(1) - sigma), 4 * U);
  // the difference, 2u c^2, halved by the root: u c; the root: 2u c
  const V h = to_single(cc * rho);
  // exact
  const V x1 = c.single_rel(vcos(LON) * h, FN + 2 * U);
  const V x2 = c.single_rel(vsin(LON) * h, FN + 2 * U);
  // function, then the product: 2u

  // ---- satellite-to-point vector and visibility product
  const V X[3] = {x1, x2, x3};
  V Dv[3], FD[3];
  for (int i = 0; i < 3; ++i) {
    Dv[i] = X[i] - V(k.S[i]);
    FD[i] = c.single_rel(Dv[i], 3 * U);
    // the difference: 2u |D|; the routine's store to double: u |D|
  }
  const V gg3 = X[2] * FD[2] * V(K);
  // x3 F(D3) exact; times k: 2u |gg3|
  const V gs = X[0] * FD[0] + X[1] * FD[1];
  // both products exact; the sum: 2u |gs|
  const V gsum = gs + gg3;
  const V G = c.single(gsum, V(2 * U) * (vabs(gg3) + vabs(gs)), 2 * U);
  // the sum: 2u |G|
  const M front = m_not(gt(G, V(0)));
  // G is a certified single: the routine's test gives the same answer
  if (every(m_and(m_not(front), c.ok))) {
    // every point of the group certified on the far side
    LlPoint<V, M> out;
    out.LINE = out.PIXEL = V(0);
    out.visible = front;
    out.ok = c.ok;
    out.wide = m_and(all, m_not(all));
    return out;
  }

  // ---- satellite-to-point vector in the instrument frame
  Cert<V, M> cv(all);
  V Vv[3];
  for (int j = 0; j < 3; ++j)
    Vv[j] =
        cv.single(V(k.M[0][j]) * Dv[0] + V(k.M[1][j]) * Dv[1] + V(k.M[2][j]) * Dv[2], V(k.E_V[j]));
  // the model's constant (make_consts, from |x| <= 1)
  const M ahead = gt(Vv[2], V(0));
  // V3 is a certified single: the same answer in the routine

  // ---- uncorrected angles
  Cert<V, M> ca(all);
  const V m = ca.single_rel(vsqrt(Vv[1] * Vv[1] + Vv[2] * Vv[2]), 5 * U);
  // squares exact; the sum, 2u on the square, halved by the root: u m; the
  // root: 2u m
  const V i1 = ca.single_rel(Vv[0] / m, 2 * U);
  // the division
  const V ea = vatan(i1);
  const V EW0 = ca.single_rel(ea, FN);
  // function
  const V i2 = ca.single_rel(Vv[1] / Vv[2], 2 * U);
  // the division
  const V na = -vatan(i2);
  const V NS0 = ca.single_rel(na, FN);
  // function

  // ---- inverse misalignment correction
  // sin and cos of atan z are z / sqrt(1 + z^2) and 1 / sqrt(1 + z^2)
  // (z^2 exact; the sum, the root and the division: 2.5u; the product: u),
  // turned from the arctangent, known within FN of itself, to its single
  const V r1 = V(1) / vsqrt(V(1) + i1 * i1);
  const Turned<V> ew = turn(ca, i1 * r1, r1, ea, EW0, V(FN) * vabs(ea));
  const V r2 = V(1) / vsqrt(V(1) + i2 * i2);
  const Turned<V> nw = turn(ca, -(i2 * r2), r2, na, NS0, V(FN) * vabs(na));
  const V salpha = ca.single(nw.S, nw.E_S);
  const V czeta = ca.single(ew.C, ew.E_C);
  // positive, as |EW0| < pi/2
  const V icz = V(1) / czeta;
  // 1 / czeta, one rounding: 2u, and positive; the routine divides by czeta
  // itself, so each quotient below by czeta takes the reciprocal's 2u and
  // the product's 2u
  const V q1r = nw.C * icz;
  const V r3 = V(k.ROLLMIS) * (V(1) - q1r);
  const V tt = NS0 + r3;
  const V t0 = ca.single(
      tt, V(std::fabs(k.ROLLMIS)) * (nw.E_C * icz + V(4 * U) * q1r + V(4 * U) * vabs(V(1) - q1r)),
      2 * U);
  // cos NS0, not rounded in the routine: E_C / czeta, and the quotient by
  // czeta: 4u (positive); the difference: 2u |1 - r|; times |ROLLMIS|; the
  // product: 2u |r3|; the sum: 2u |t0|
  const V p = to_single(V(k.PITCHMIS) * salpha);
  // exact
  const V q = ca.single_rel(V(k.f) * icz, 4 * U);
  // the quotient by czeta
  const V icc = V(1) / ew.C;
  const V tz = ew.S * icc;
  const V E_tz = V(1.01) * (ew.E_S + vabs(tz) * ew.E_C) * icc + V(4 * U) * vabs(tz);
  // tan as sin / cos: (E_S + |tan| E_C) / cos; the quotient as the
  // reciprocal (2u, cos positive) and the product (2u); the routine's tanl
  // within 2^-58
  const V m1 = (tz + q) * p;
  const V a0 = t0 + m1;
  const V alpha0 = ca.single(
      a0, vabs(p) * (E_tz + V(2 * U) * (vabs(tz) + vabs(q))) + V(2 * U) * vabs(m1), 2 * U);
  // the sum: 2u (|tz| + |q|); times |p|; the product: 2u |m1|; the sum:
  // 2u |alpha0|
  const V er = V(k.ROLLMIS * k.f) * salpha;
  const V e1 = EW0 - er;
  const V EW1 = ca.single(e1, V(4 * U) * vabs(er), 2 * U);
  // ROLLMIS f, then times salpha: 4u |er|; the difference: 2u |EW1|

  // ---- inverse origin-offset correction
  const V k2 = EW1 * alpha0 * V(k.d);
  const V NSANG = ca.single(k2 + alpha0, V(2 * U) * vabs(k2), 2 * U);
  // EW1 alpha0 exact; times d: 2u |k2|; the sum: 2u |NSANG|
  const V k3 = alpha0 * V(HALF) * alpha0 * V(k.d);
  const V EWANG = ca.single(EW1 + k3, V(2 * U) * vabs(k3), 2 * U);
  // alpha0 HALF alpha0 exact; times d: 2u |k3|; the sum: 2u |EWANG|

  // ---- EVSC2LPF: line and pixel of the angles
  const V L0 = ca.single_rel((V(k.NSREF) - NSANG) * V(k.INV_NSLINE), 5 * U);
  // the difference, 2u, carried through the quotient; the division by NSLINE
  // as the product with its reciprocal (make_consts, rounded once: u): 3u
  const V LINE = ca.single_rel(L0 + V(k.LINE0), 2 * U);
  // the sum
  const V q1 = (V(k.EWREF) + EWANG) * V(k.INV_EWPIXL);
  const V PIXEL = ca.single(q1 + V(1), V(5 * U) * vabs(q1), 2 * U);
  // the sum, carried through the quotient: 2u; the division by EWPIXL as the
  // product with its reciprocal (make_consts, rounded once: u): 3u |q1|; the
  // sum: 2u |PIXEL|

  LlPoint<V, M> out;
  out.LINE = LINE;
  out.PIXEL = PIXEL;
  out.visible = m_and(front, ahead);
  // a hidden point is decided by the checks up to G, or up to V3; the later
  // ones do not concern it
  out.ok = m_and(c.ok, m_or(m_not(front), m_and(cv.ok, m_or(m_not(ahead), ca.ok))));
  out.wide = m_and(ca.wide, out.visible);
  return out;
}

} // namespace
} // namespace geonav::fast

#endif
