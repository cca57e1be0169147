// Internal: the fast latitude/longitude -> line/pixel step of one group of
// points (one double, or four), with its error analysis.
//
// The steps are those of GPOINT_SILENT and EVSC2LPF, in their order, with
// their names. Each value's bound E (fast_kernel.h) follows on the line after
// it. A value marked "exact" is a product of two singles, exact in double and
// in extended, so both evaluations round the same real number.
#ifndef GEONAV_FAST_LL_TO_LP_KERNEL_H
#define GEONAV_FAST_LL_TO_LP_KERNEL_H

#include "fast_internal.h"
#include "fast_kernel.h"

namespace geonav::fast {
namespace {

template <class V, class M> struct LlPoint {
  V LINE, PIXEL;
  M visible; // status 0
  M ok;      // certified
};

template <class V, class M> LlPoint<V, M> ll_point(const Consts &k, V LAT, V LON, M all) {
  constexpr double K = static_cast<double>(1.0067396f);
  constexpr double LATC1 = static_cast<double>(-0.013344266f);
  constexpr double SER2 = static_cast<double>(0.375f);
  constexpr double SER1 = static_cast<double>(0.5f);
  constexpr double RADC = static_cast<double>(0.0067396164f);
  constexpr double HALF = static_cast<double>(-0.5f);
  Cert<V, M> c(all);
  c.within(LAT, 1.6);
  c.within(LON, 8.0);

  // ---- sine of the geodetic latitude
  const V sl = vsin(LAT);
  const V s0 = c.single(sl, V(FN) * vabs(sl) + V(FN_ARG) * vabs(LAT));
  // function
  const V ww = s0 * V(LATC1) * s0;
  const V w = c.single(ww, V(2 * U) * vabs(ww));
  // s0 LATC1 exact; times s0: 2u |w|

  // ---- sine of the geocentric latitude
  const V h1 = V(SER2) * w - V(SER1);
  // SER2 w exact; the difference: 2u |h1|
  const V h2 = h1 * w;
  const V E_h2 = V(4 * U) * vabs(h2);
  // 2u |h1| |w|, plus the product: 2u |h2|
  const V h3 = h2 + V(1);
  const V E_h3 = E_h2 + V(2 * U) * vabs(h3);
  // the sum: 2u |h3|
  const V h4 = h3 * s0;
  const V E_h4 = E_h3 * vabs(s0) + V(2 * U) * vabs(h4);
  // the product: 2u |h4|
  const V sg = h4 / V(K);
  const V s = c.single(sg, E_h4 / V(K) + V(2 * U) * vabs(sg));
  // the division: 2u |s|

  // ---- local earth radius, in equatorial radii
  const V sigma = to_single(s * s);
  // exact
  const V wp = to_single(V(RADC) * sigma);
  // exact
  const V g1 = V(SER2) * wp - V(SER1);
  // SER2 wp exact; the difference: 2u |g1|
  const V g2 = g1 * wp;
  // 2u |g1| |wp|, plus the product: 2u |g2|
  const V rh = g2 + V(1);
  const V rho = c.single(rh, V(4 * U) * vabs(g2) + V(2 * U) * vabs(rh));
  // the sum: 2u |rho|

  // ---- earth point
  const V x3 = to_single(s * rho);
  // exact
  const V cq = vsqrt(V(1) - sigma);
  const V cc = c.single(cq, V(4 * U) * cq);
  // the difference, 2u c^2, halved by the root: u c; the root: 2u c
  const V h = to_single(cc * rho);
  // exact
  const V cl = vcos(LON);
  const V y1 = cl * h;
  const V x1 = c.single(y1, (V(FN) * vabs(cl) + V(FN_ARG) * vabs(LON)) * vabs(h) +
                                V(2 * U) * vabs(y1));
  // function times |h|, plus the product: 2u |x1|
  const V sn = vsin(LON);
  const V y2 = sn * h;
  const V x2 = c.single(y2, (V(FN) * vabs(sn) + V(FN_ARG) * vabs(LON)) * vabs(h) +
                                V(2 * U) * vabs(y2));
  // function times |h|, plus the product: 2u |x2|

  // ---- satellite-to-point vector and visibility product
  const V X[3] = {x1, x2, x3};
  V Dv[3], E_D[3], FD[3];
  for (int i = 0; i < 3; ++i) {
    Dv[i] = X[i] - V(k.S[i]);
    E_D[i] = V(3 * U) * vabs(Dv[i]);
    // the difference: 2u |D|; the routine's store to double: u |D|
    FD[i] = c.single(Dv[i], E_D[i]);
  }
  const V gg3 = X[2] * FD[2] * V(K);
  // x3 F(D3) exact; times k: 2u |gg3|
  const V gs = X[0] * FD[0] + X[1] * FD[1];
  // both products exact; the sum: 2u |gs|
  const V gsum = gs + gg3;
  const V G = c.single(gsum, V(2 * U) * (vabs(gg3) + vabs(gs) + vabs(gsum)));
  // the sum: 2u |G|
  const M front = m_not(gt(G, V(0)));
  // G is a certified single: the routine's test gives the same answer

  // ---- satellite-to-point vector in the instrument frame
  Cert<V, M> cv(all);
  V Vv[3];
  for (int j = 0; j < 3; ++j) {
    const V t1 = V(k.M[0][j]) * Dv[0];
    const V t2 = V(k.M[1][j]) * Dv[1];
    const V t3 = V(k.M[2][j]) * Dv[2];
    const V vs = t1 + t2 + t3;
    Vv[j] = cv.single(vs, vabs(V(k.M[0][j])) * E_D[0] + vabs(V(k.M[1][j])) * E_D[1] +
                             vabs(V(k.M[2][j])) * E_D[2] +
                             V(6 * U) * (vabs(t1) + vabs(t2) + vabs(t3)));
    // the inputs' E times |INSTMAT|; three products and two sums, each at
    // most the sum S of the magnitudes: 2u 3S
  }
  const M ahead = gt(Vv[2], V(0));
  // V3 is a certified single: the same answer in the routine

  // ---- uncorrected angles
  Cert<V, M> ca(all);
  const V mm = vsqrt(Vv[1] * Vv[1] + Vv[2] * Vv[2]);
  const V m = ca.single(mm, V(5 * U) * mm);
  // squares exact; the sum, 2u on the square, halved by the root: u m; the
  // root: 2u m
  const V i1 = ca.single(Vv[0] / m, V(2 * U) * vabs(Vv[0] / m));
  // the division: 2u |i1|
  const V ea = vatan(i1);
  const V EW0 = ca.single(ea, V(FN) * vabs(ea) + V(FN_ARG) * vabs(i1));
  // function
  const V i2 = ca.single(Vv[1] / Vv[2], V(2 * U) * vabs(Vv[1] / Vv[2]));
  // the division: 2u |i2|
  const V na = -vatan(i2);
  const V NS0 = ca.single(na, V(FN) * vabs(na) + V(FN_ARG) * vabs(i2));
  // function

  // ---- inverse misalignment correction
  const V sa = vsin(NS0);
  const V salpha = ca.single(sa, V(FN) * vabs(sa) + V(FN_ARG) * vabs(NS0));
  // function
  const V cz = vcos(EW0);
  const V czeta = ca.single(cz, V(FN) * vabs(cz) + V(FN_ARG) * vabs(EW0));
  // function
  const V cn = vcos(NS0);
  const V E_cn = V(FN) * vabs(cn) + V(FN_ARG) * vabs(NS0);
  // function, not rounded in the routine
  const V r1 = cn / czeta;
  const V E_r1 = E_cn / czeta + V(2 * U) * vabs(r1);
  // E_cn / czeta, plus the division: 2u |r1|
  const V r2 = V(1) - r1;
  const V E_r2 = E_r1 + V(2 * U) * vabs(r2);
  // the difference: 2u |r2|
  const V r3 = V(k.ROLLMIS) * r2;
  const V E_r3 = vabs(V(k.ROLLMIS)) * E_r2 + V(2 * U) * vabs(r3);
  // |ROLLMIS| E_r2, plus the product: 2u |r3|
  const V tt = NS0 + r3;
  const V t0 = ca.single(tt, E_r3 + V(2 * U) * vabs(tt));
  // the sum: 2u |t0|
  const V p = to_single(V(k.PITCHMIS) * salpha);
  // exact
  const V fq = V(k.f) / czeta;
  const V q = ca.single(fq, V(2 * U) * vabs(fq));
  // the division: 2u |q|
  const V tz = vtan(EW0);
  const V s1 = tz + q;
  const V E_s1 = V(FN) * vabs(tz) + V(FN_ARG) * vabs(EW0) + V(2 * U) * vabs(s1);
  // function, plus the sum: 2u |s1|
  const V m1 = s1 * p;
  const V E_m1 = vabs(p) * E_s1 + V(2 * U) * vabs(m1);
  // |p| E_s1, plus the product: 2u |m1|
  const V a0 = t0 + m1;
  const V alpha0 = ca.single(a0, E_m1 + V(2 * U) * vabs(a0));
  // the sum: 2u |alpha0|
  const V er = V(k.ROLLMIS) * V(k.f) * salpha;
  const V e1 = EW0 - er;
  const V EW1 = ca.single(e1, V(2 * U) * (V(2) * vabs(er) + vabs(e1)));
  // two products: 4u |er|, plus the difference: 2u |EW1|

  // ---- inverse origin-offset correction
  const V k2 = EW1 * alpha0 * V(k.d);
  const V ns = k2 + alpha0;
  const V NSANG = ca.single(ns, V(2 * U) * (vabs(k2) + vabs(ns)));
  // EW1 alpha0 exact; times d: 2u |k2|; the sum: 2u |NSANG|
  const V k3 = alpha0 * V(HALF) * alpha0 * V(k.d);
  const V es = EW1 + k3;
  const V EWANG = ca.single(es, V(2 * U) * (vabs(k3) + vabs(es)));
  // alpha0 HALF alpha0 exact; times d: 2u |k3|; the sum: 2u |EWANG|

  // ---- EVSC2LPF: line and pixel of the angles
  const V l0 = (V(k.NSREF) - NSANG) / V(k.NSLINE);
  const V L0 = ca.single(l0, V(4 * U) * vabs(l0));
  // the difference, 2u, carried through the division; the division: 2u
  const V l1 = L0 + V(k.LINE0);
  const V LINE = ca.single(l1, V(2 * U) * vabs(l1));
  // the sum: 2u |LINE|
  const V q1 = (V(k.EWREF) + EWANG) / V(k.EWPIXL);
  const V px = q1 + V(1);
  const V PIXEL = ca.single(px, V(4 * U) * vabs(q1) + V(2 * U) * vabs(px));
  // the sum 2u and the division 2u: 4u |q1|; the sum: 2u |PIXEL|

  LlPoint<V, M> out;
  out.LINE = LINE;
  out.PIXEL = PIXEL;
  out.visible = m_and(front, ahead);
  // a hidden point is decided by the checks up to G, or up to V3; the later
  // ones do not concern it
  out.ok = m_and(c.ok, m_or(m_not(front), m_and(cv.ok, m_or(m_not(ahead), ca.ok))));
  return out;
}

} // namespace
} // namespace geonav::fast

#endif
