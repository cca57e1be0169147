// A navigation model as a value: the scan constants of both instruments and
// the earth-location model of one time, held by the caller instead of the
// process-wide blocks.
//
//   geonav::Model m = geonav::Model::build(rec, T, EPOCH, IMC, {4, 3068, 2, 3068, 4, 1402, 2,
//   1402}); float LAT, LON; std::int32_t ISTAT; m.lp_to_ll(1, 1, 3617.5f, 10267.0f, LAT, LON,
//   ISTAT);
//
// A Model holds an InstComm and an ElComm with the contents that SETCONS (on
// its first call) and LMODEL would give those blocks, and its conversions run
// the routines' own bodies on them: every result is bit for bit the result of
// the named routine on process-wide blocks of the same contents, with the
// same statuses and failure values.
//
// Building a model writes no trace line and reads and writes neither INSTCOMM
// nor ELCOMM; no conversion of a model touches them either. A model never
// changes once built, so any number of threads may use one model, or several
// models, at the same time.
//
// Units: angles in radians, times in minutes on the record's own scale, line
// and pixel numbers fractional.
#ifndef GEONAV_MODEL_H
#define GEONAV_MODEL_H

#include "geonav.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace geonav {

// The reference position of the scan mirrors at which the scan angles are
// zero, in SETCONS's argument order: ICY1, INCY1, ICX1, INCX1 (instrument 1,
// N-S and E-W cycles and increments), ICY2, INCY2, ICX2, INCX2 (instrument 2).
using ScanReference = std::array<std::int32_t, 8>;

// A model that cannot be built: its values come out non-finite for the
// requested time (a corrupt record, or a time far outside the record's range).
// The message names the time and the value at fault.
class ModelError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What a built model was built from.
struct ModelParameters {
  OaRecord record;
  double time;  // T, minutes
  double epoch; // EPOCH, minutes on the scale of T
  std::int32_t imc;
  ScanReference scan_reference;
};

class Model {
public:
  // The model of RECORD at time T: SETCONS's constants and the reference
  // angles of SCAN_REFERENCE, then LMODEL's model. Throws ModelError when any
  // member of the model, or the subsatellite point, is not finite.
  static Model build(const OaRecord &record, double T, double EPOCH, std::int32_t IMC,
                     const ScanReference &scan_reference);

  // A copy of the process-wide blocks as they are now. It has no parameters
  // and its subsatellite point is NaN; it is not checked for finiteness.
  static Model capture();
  // A model of the given block contents, as capture() of blocks that hold
  // them.
  static Model of_blocks(const InstComm &C, const ElComm &E);

  const InstComm &inst() const { return inst_; }
  const ElComm &el() const { return el_; }

  // The record, time, epoch, IMC and scan reference of a built model; null
  // for a captured one.
  const ModelParameters *parameters() const { return params_ ? &*params_ : nullptr; }
  // Geodetic latitude and longitude of the subsatellite point, rad, as
  // LMODEL returns them; NaN for a captured model.
  float sublat() const { return sublat_; }
  float sublon() const { return sublon_; }

  // ---- Conversions: the routines on this model's blocks ----------------

  // EVLN, SCPX, EVSC2LPF.
  float evln(std::int32_t INSTR, float LINE) const { return EVLN(inst_, INSTR, LINE); }
  float scpx(std::int32_t INSTR, float PIXEL) const { return SCPX(inst_, INSTR, PIXEL); }
  void evsc2lpf(std::int32_t INSTR, float NSANG, float EWANG, float &LINE, float &PIXEL) const {
    EVSC2LPF(inst_, INSTR, NSANG, EWANG, LINE, PIXEL);
  }
  // LPOINT: scan angles to latitude/longitude; 999999.0 and status 1 when
  // the line of sight misses the earth.
  void lpoint(std::int32_t INSTR, std::int32_t IFLIP, float NSANG, float EWANG, float &LAT,
              float &LON, std::int32_t &ISTAT) const {
    LPOINT(inst_, el_, INSTR, IFLIP, NSANG, EWANG, LAT, LON, ISTAT);
  }
  // GPOINT without trace lines: latitude/longitude to scan angles; 99999.0
  // and status 1 for a point that is not seen. G is the visibility product.
  void gpoint(std::int32_t INSTR, std::int32_t IFLIP, float LAT, float LON, float &NSANG,
              float &EWANG, std::int32_t &ISTAT, float &G) const {
    GPOINT_SILENT(inst_, el_, INSTR, IFLIP, LAT, LON, NSANG, EWANG, ISTAT, G);
  }
  // SNDELOC: the four detectors of instrument 2.
  void sndeloc(std::int32_t IFLIP, std::int32_t ICX, std::int32_t INCX, std::int32_t ICY,
               std::int32_t INCY, float SVX, float SVY, const Mat42 &DOFF, Mat42 &DETLL) const {
    SNDELOC(inst_, el_, IFLIP, ICX, INCX, ICY, INCY, SVX, SVY, DOFF, DETLL);
  }

  // The chains of the bulk calls, one point at a time.
  //
  // Line/pixel to latitude/longitude: EVLN and SCPX, then LPOINT.
  void lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, float LINE, float PIXEL, float &LAT,
                float &LON, std::int32_t &ISTAT) const;
  // Latitude/longitude to line/pixel: GPOINT without trace, then EVSC2LPF
  // when the point is seen. A point that is not seen, or whose line or pixel
  // is not finite (scan constants that are not), gets LINE = PIXEL = 99999.0
  // and status 1. NSANG and EWANG receive the scan angles (99999.0 when not
  // seen).
  void ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, float LAT, float LON, float &LINE,
                float &PIXEL, std::int32_t &ISTAT, float &NSANG, float &EWANG) const;
  void ll_to_lp(std::int32_t INSTR, std::int32_t IFLIP, float LAT, float LON, float &LINE,
                float &PIXEL, std::int32_t &ISTAT) const {
    float NSANG, EWANG;
    ll_to_lp(INSTR, IFLIP, LAT, LON, LINE, PIXEL, ISTAT, NSANG, EWANG);
  }

private:
  Model() = default;

  InstComm inst_{};
  ElComm el_{};
  float sublat_ = 0.0f;
  float sublon_ = 0.0f;
  std::optional<ModelParameters> params_;
};

} // namespace geonav

#endif
