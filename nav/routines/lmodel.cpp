// LMODEL: builds the navigation model for one time from the orbit-and-attitude
// record: satellite position, instrument-to-earth-fixed rotation, ellipsoid
// constant, attitude and misalignment angles, and the subsatellite point.
//
//   T       in      double  time of the model, minutes
//   EPOCH   in      double  epoch of the record, minutes on the scale of T
//   OAREC   in      336 words  orbit-and-attitude record
//   IMC     in      int32   0: reference model from words 5 to 11;
//                           any other value: time-dependent model from the
//                           orbit series and the attitude series
//   SUBLAT  in/out  single  geodetic latitude of the subsatellite point, rad
//                           (its entry value goes to the trace line)
//   SUBLON  in/out  single  longitude of the subsatellite point, rad, east
//                           positive (its entry value goes to the trace line)
//
// No status. Writes one free-format trace line at entry (T, EPOCH, IMC,
// SUBLAT, SUBLON). Writes every member of ELCOMM: SATPOS, INSTMAT (through
// INST2ER), QCONST, PITCHANG, ROLLANG, YAWANG, PITCHMIS, ROLLMIS. Reads
// nothing of INSTCOMM. LMODEL_SILENT writes the same members of its block E
// instead, and no trace line.
#include "geonav.h"
#include "numerics.h"
#include "statement.h"

namespace geonav {

namespace {

// Coefficient words of one orbit series, by the factor each multiplies; 0
// where the series has no such term.
struct SeriesWords {
  int constant;
  int sinU, cosU;
  int sin2U, cos2U;
  int sin19U, cos19U;   // sin and cos of 1.9268u
  int sin927U, cos927U; // sin and cos of 0.927u
  int uSinU, uCosU;
};

constexpr SeriesWords LONWORDS{18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
constexpr SeriesWords RADWORDS{31, 33, 32, 35, 34, 37, 36, 39, 38, 41, 40};
constexpr SeriesWords LATWORDS{42, 44, 43, 46, 45, 0, 0, 50, 49, 48, 47};
constexpr SeriesWords YAWWORDS{51, 52, 53, 54, 55, 0, 0, 58, 59, 56, 57};
// linear and quadratic terms of the longitude
constexpr int LONU = 19;
constexpr int LONUU = 20;

constexpr double ORBRATE = 0.004375269; // orbit angle rate, rad/min
constexpr float FREQ927 = 0.927f;
constexpr float FREQ19 = 1.9268f;
constexpr double SIXTH = 6.0;        // divisor of the cubic term of the arcsine
constexpr double NOMRAD = 42164.365; // nominal orbit radius, km
constexpr double EQRAD = 6378.137;   // equatorial radius, km

} // namespace

void LMODEL_SILENT(ElComm &E, const double &T, const double &EPOCH, const OaRecord &OAREC,
                   const std::int32_t &IMC, float &SUBLAT, float &SUBLON) {
  using namespace num;

  // reference values
  double ORBLON = OAREC(oa::REFLON);
  double RADOFF = OAREC(oa::REFRAD);
  float GCLAT = OAREC(oa::REFLAT);
  float ORBYAW = OAREC(oa::REFYAW);
  E.ROLLANG = OAREC(oa::REFROLL);
  E.PITCHANG = OAREC(oa::REFPITCH);
  E.YAWANG = OAREC(oa::REFYAWANG);
  E.ROLLMIS = 0.0f;
  E.PITCHMIS = 0.0f;

  double DTMIN = 0.0;
  if (IMC != 0) {
    // orbit series at the time since the epoch
    RADOFF = 0.0;
    GCLAT = 0.0f;
    ORBYAW = 0.0f;
    DTMIN = D(ext(T) - EPOCH);
    const float ORBANG = F(ext(DTMIN) * ORBRATE);
    const float u = ORBANG;

    // periodic factors
    const float SU = F(SIN(u));
    const float CU = F(COS(u));
    const float U2 = F(2 * ext(u));
    const float S2U = F(SIN(U2));
    const float C2U = F(COS(U2));
    const float U927 = F(ext(FREQ927) * u);
    const float S927U = F(SIN(U927));
    const float C927U = F(COS(U927));
    const float U19 = F(ext(FREQ19) * u);
    const float S19U = F(SIN(U19));
    const float C19U = F(COS(U19));

    auto w = [&OAREC](int n) { return ext(OAREC(n)); };

    // longitude: constant, linear and quadratic terms, then twice the periodic sum
    const SeriesWords &L = LONWORDS;
    const ext P = w(L.sin927U) * S927U + w(L.cos927U) * C927U + w(L.sinU) * SU + w(L.cosU) * CU +
                  w(L.sin2U) * S2U + w(L.cos2U) * C2U + w(L.sin19U) * S19U + w(L.cos19U) * C19U +
                  (w(L.uSinU) * SU + w(L.uCosU) * CU) * u;
    ORBLON = D(w(L.constant) + w(oa::REFLON) + (w(LONU) + w(LONUU) * u) * u + 2 * P);

    // distance offset
    const SeriesWords &R = RADWORDS;
    RADOFF = D(w(R.constant) + w(R.cosU) * CU + w(R.sinU) * SU + w(R.cos2U) * C2U +
               w(R.sin2U) * S2U + w(R.cos19U) * C19U + w(R.sin19U) * S19U + w(R.cos927U) * C927U +
               w(R.sin927U) * S927U + (w(R.uCosU) * CU + w(R.uSinU) * SU) * u);

    // geocentric latitude from its sine series, arcsine to third order
    const SeriesWords &A = LATWORDS;
    const double LATSER =
        D(w(A.constant) + w(A.cosU) * CU + w(A.sinU) * SU + w(A.cos2U) * C2U + w(A.sin2U) * S2U +
          (w(A.uCosU) * CU + w(A.uSinU) * SU) * u + w(A.cos927U) * C927U + w(A.sin927U) * S927U);
    GCLAT = F((ext(LATSER) * LATSER / SIXTH + 1) * LATSER);

    // orbit yaw from its sine series, arcsine to third order
    const SeriesWords &Y = YAWWORDS;
    const double YAWSER =
        D(w(Y.constant) + w(Y.sinU) * SU + w(Y.cosU) * CU + w(Y.sin2U) * S2U + w(Y.cos2U) * C2U +
          (w(Y.uSinU) * SU + w(Y.uCosU) * CU) * u + w(Y.sin927U) * S927U + w(Y.cos927U) * C927U);
    ORBYAW = F((ext(YAWSER) * YAWSER / SIXTH + 1) * YAWSER);
  }

  // inclination from the sines of latitude and orbit yaw
  const float sphi = F(SIN(GCLAT));
  const float spsi = F(SIN(ORBYAW));
  const float q = F(ext(sphi) * sphi + ext(spsi) * spsi);
  const float INCCOS = F(SQRT(1 - ext(q)));
  const float INCSIN = F(SQRT(q));

  // argument of latitude; none is taken of two zero sines
  float ARGLAT = 0.0f;
  if (sphi != 0.0f || spsi != 0.0f) {
    ARGLAT = ATAN2(sphi, spsi);
  }
  const float salpha = F(SIN(ARGLAT));
  const float calpha = F(COS(ARGLAT));

  // longitude of the ascending node
  const float NODLON = F(ORBLON - ext(ARGLAT));
  const float somega = F(SIN(NODLON));
  const float comega = F(COS(NODLON));

  // subsatellite point
  SUBLAT = F(ATAN(F(TAN(GCLAT) * K)));
  SUBLON = F(ATAN2(F(ext(INCCOS) * salpha), calpha) + ext(NODLON));

  // orbital frame: roll, pitch and yaw axes in earth-fixed coordinates
  Mat33 ORBMAT;
  ORBMAT(1, 1) = D(-(ext(comega) * salpha) - ext(calpha) * somega * INCCOS);
  ORBMAT(2, 1) = D(ext(calpha) * comega * INCCOS - ext(somega) * salpha);
  ORBMAT(3, 1) = D(ext(calpha) * INCSIN);
  ORBMAT(1, 2) = D(-(ext(somega) * INCSIN));
  ORBMAT(2, 2) = D(ext(comega) * INCSIN);
  ORBMAT(3, 2) = D(-ext(INCCOS));
  ORBMAT(1, 3) = D(ext(somega) * salpha * INCCOS - ext(calpha) * comega);
  ORBMAT(2, 3) = D(-(ext(calpha) * somega) - ext(comega) * salpha * INCCOS);
  ORBMAT(3, 3) = D(-ext(sphi));

  // satellite position and the ellipsoid constant
  const double SATDIST = D((ext(RADOFF) + NOMRAD) / EQRAD);
  E.SATPOS(1) = D(-(ext(ORBMAT(1, 3)) * SATDIST));
  E.SATPOS(2) = D(-(ext(ORBMAT(2, 3)) * SATDIST));
  E.SATPOS(3) = D(-(ext(ORBMAT(3, 3)) * SATDIST));
  const Vec3 &S = E.SATPOS;
  E.QCONST = D(ext(S(1)) * S(1) + ext(S(2)) * S(2) + ext(S(3)) * S(3) * K - 1);

  if (IMC != 0) {
    // attitude series: reference word, series value, then constant word
    const float ATTANG = F(ext(OAREC(oa::ATTRATE)) * DTMIN);
    const float EXPTIM = F(ext(DTMIN) - OAREC(oa::EXPSTART));
    E.ROLLANG = F(ext(E.ROLLANG) + GATT(oa::ROLL_BLOCK, OAREC, ATTANG, EXPTIM));
    E.PITCHANG = F(ext(E.PITCHANG) + GATT(oa::PITCH_BLOCK, OAREC, ATTANG, EXPTIM));
    E.YAWANG = F(ext(E.YAWANG) + GATT(oa::YAW_BLOCK, OAREC, ATTANG, EXPTIM));
    E.ROLLMIS = GATT(oa::ROLLMIS_BLOCK, OAREC, ATTANG, EXPTIM);
    E.PITCHMIS = GATT(oa::PITCHMIS_BLOCK, OAREC, ATTANG, EXPTIM);
    E.ROLLANG = F(ext(E.ROLLANG) + OAREC(oa::CONROLL));
    E.PITCHANG = F(ext(E.PITCHANG) + OAREC(oa::CONPITCH));
    E.YAWANG = F(ext(E.YAWANG) + OAREC(oa::CONYAW));
  }

  // instrument frame: orbital frame turned by roll, pitch and yaw
  INST2ER(E.ROLLANG, E.PITCHANG, E.YAWANG, ORBMAT, E.INSTMAT);
}

void LMODEL(const double &T, const double &EPOCH, const OaRecord &OAREC, const std::int32_t &IMC,
            float &SUBLAT, float &SUBLON) {
  // trace line with the caller's values on entry
  {
    report::Statement trace;
    trace.begin({"./LMODEL", 142});
    trace.put(T);
    trace.put(EPOCH);
    trace.put(IMC);
    trace.put(SUBLAT);
    trace.put(SUBLON);
    trace.finish();
  }

  LMODEL_SILENT(ELCOMM, T, EPOCH, OAREC, IMC, SUBLAT, SUBLON);
}

} // namespace geonav
