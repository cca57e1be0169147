// Navigation models as values: building one from a record without touching
// the process-wide blocks, and the point chains of the bulk calls.
#include "model.h"

#include "constants.h"

#include <charconv>
#include <cmath>
#include <string>

namespace geonav {

namespace {

std::string shortest(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

// The first member of the model, or of the subsatellite point, that is not
// finite, by name; empty when all are.
std::string first_non_finite(const ElComm &E, float SUBLAT, float SUBLON) {
  for (int i = 1; i <= 3; ++i)
    if (!std::isfinite(E.SATPOS(i)))
      return "satellite position SATPOS(" + std::to_string(i) + ")";
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i)
      if (!std::isfinite(E.INSTMAT(i, j)))
        return "instrument matrix INSTMAT(" + std::to_string(i) + "," + std::to_string(j) + ")";
  if (!std::isfinite(E.QCONST))
    return "ellipsoid constant QCONST";
  if (!std::isfinite(E.ROLLANG))
    return "roll angle";
  if (!std::isfinite(E.PITCHANG))
    return "pitch angle";
  if (!std::isfinite(E.YAWANG))
    return "yaw angle";
  if (!std::isfinite(E.ROLLMIS))
    return "roll misalignment angle";
  if (!std::isfinite(E.PITCHMIS))
    return "pitch misalignment angle";
  if (!std::isfinite(SUBLAT))
    return "subsatellite latitude";
  if (!std::isfinite(SUBLON))
    return "subsatellite longitude";
  return {};
}

} // namespace

Model Model::build(const OaRecord &record, double T, double EPOCH, std::int32_t IMC,
                   const ScanReference &s) {
  Model m;
  SETCONS(m.inst_, true, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
  LMODEL_SILENT(m.el_, T, EPOCH, record, IMC, m.sublat_, m.sublon_);
  const std::string bad = first_non_finite(m.el_, m.sublat_, m.sublon_);
  if (!bad.empty())
    throw ModelError("the model at time " + shortest(T) + " (epoch " + shortest(EPOCH) + ", IMC " +
                     std::to_string(IMC) + ") is not finite: its " + bad +
                     " is not a finite number; check the time and the record");
  m.params_ = ModelParameters{record, T, EPOCH, IMC, s};
  return m;
}

Model Model::capture() { return of_blocks(INSTCOMM, ELCOMM); }

Model Model::of_blocks(const InstComm &C, const ElComm &E) {
  Model m;
  m.inst_ = C;
  m.el_ = E;
  m.sublat_ = std::nanf("");
  m.sublon_ = std::nanf("");
  return m;
}

void Model::lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, float LINE, float PIXEL, float &LAT,
                     float &LON, std::int32_t &ISTAT) const {
  // scan angles of the line and pixel
  const float NSANG = EVLN(inst_, INSTR, LINE);
  const float EWANG = SCPX(inst_, INSTR, PIXEL);
  // earth location of the line of sight
  LPOINT(inst_, el_, INSTR, IFLIP, NSANG, EWANG, LAT, LON, ISTAT);
}

void Model::ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, float LAT, float LON, float &LINE,
                     float &PIXEL, std::int32_t &ISTAT, float &NSANG, float &EWANG) const {
  // scan angles of the earth point, or the failure values of a hidden one
  float G;
  GPOINT_SILENT(inst_, el_, INSTR, IFLIP, LAT, LON, NSANG, EWANG, ISTAT, G);
  LINE = NSANG;
  PIXEL = EWANG;
  if (ISTAT != 0)
    return;
  // line and pixel of the scan angles
  float line, pixel;
  EVSC2LPF(inst_, INSTR, NSANG, EWANG, line, pixel);
  if (!std::isfinite(line) || !std::isfinite(pixel)) {
    // scan constants that are not finite: nothing to report
    LINE = PIXEL = NSANG = EWANG = NOT_SEEN;
    ISTAT = 1;
    return;
  }
  LINE = line;
  PIXEL = pixel;
}

} // namespace geonav
