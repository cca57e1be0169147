// TEST: exercises every navigation routine with the built-in test data and
// prints the report.
//
// The scan constants are set for both instruments, then two orientation
// passes are run (IFLIP = 1, then -1). In each pass the model is built for
// IMC = 0 and for IMC = 1 at the epoch plus 20 minutes; under each model one
// test point per instrument goes latitude/longitude -> scan angles ->
// line/pixel -> scan angles -> latitude/longitude, and the rest of its road is
// skipped when a status says the point is not on the earth. The four
// detectors of instrument 2 are then located under the pass's IMC = 1 model,
// and the scan constants are set again with instrument 2's increments 1403.
//
// Arguments: none. Results are printed, never checked; statuses only decide
// which steps run.
//
// Blocks: INSTCOMM is written through SETCONS and ELCOMM through LMODEL;
// neither is read here.
//
// The working variables keep their values from step to step and from pass to
// pass, so the trace lines of LMODEL and GPOINT show what earlier steps left
// in them. Before their first assignment they hold 0.0 and 0.
#include "test.h"

#include "edge.h"
#include "geonav.h"
#include "numerics.h"
#include "statement.h"
#include "templates.h"
#include "testdata.h"

#include <cstdint>

namespace geonav {
namespace {

using num::ext;
using num::F;
using namespace templates;
using namespace testdata;

constexpr const char *SOURCE = "./TEST";

constexpr float SCALE = 1e6f; // printed factor of offsets and servo errors

// Degrees and radians at the edge (edge.h): a printed angle is the double of
// its degrees, a test point in degrees becomes a single in radians.
using geonav::degrees;
using geonav::radians;

// An offset or servo error scaled for printing, as a single.
float scaled(float value) { return F(ext(value) * SCALE); }

} // namespace

void TEST() {
  double EPOCH = 0.0;
  double T = 0.0;
  std::int32_t IFLIP = 0;
  std::int32_t IMC = 0;
  std::int32_t INSTR = 0;
  float LAT = 0.0f;
  float LON = 0.0f;
  float NSANG = 0.0f;
  float EWANG = 0.0f;
  float LINE = 0.0f;
  float PIXEL = 0.0f;
  std::int32_t ISTAT = 0;
  Mat42 DETLL{};
  std::int32_t I = 0;
  std::int32_t J = 0;
  report::Statement s;

  // scan constants of both instruments, start set: the sample setting's
  const ScanReference &R = SAMPLE_SCAN_REFERENCE;
  SETCONS(R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7]);

  // epoch
  EPOCH = SAMPLE_EPOCH;
  s.begin({SOURCE, 209}, FMT209);
  s.put(EPOCH);
  s.finish();

  // model time, 20 minutes after the epoch
  T = SAMPLE_TIME;

  // orientation passes: IFLIP = 1, then 1 - 2
  for (IFLIP = 1; IFLIP >= -1; IFLIP -= 2) {
    for (IMC = 0; IMC <= 1; ++IMC) {
      // navigation model and subsatellite point
      LMODEL(T, EPOCH, rec, IMC, LAT, LON);
      s.begin({SOURCE, 216}, FMT216);
      s.put(IMC);
      s.put(degrees(LAT));
      s.put(degrees(LON));
      s.finish();

      for (INSTR = 1; INSTR <= 2; ++INSTR) {
        // test point in radians
        LAT = radians(dlat(INSTR));
        LON = radians(dlon(INSTR));
        s.begin({SOURCE, 222}, FMT222);
        s.put(INSTR);
        s.put(dlat(INSTR));
        s.put(dlon(INSTR));
        s.finish();

        // latitude/longitude to scan angles; skip a point on the far side
        GPOINT(INSTR, IFLIP, LAT, LON, NSANG, EWANG, ISTAT);
        if (ISTAT != 0)
          continue;

        // scan angles to line/pixel
        EVSC2LPF(INSTR, NSANG, EWANG, LINE, PIXEL);
        s.begin({SOURCE, 228}, FMT228);
        s.put(degrees(NSANG));
        s.put(degrees(EWANG));
        s.put(LINE);
        s.put(PIXEL);
        s.finish();

        // line/pixel back to scan angles
        NSANG = EVLN(INSTR, LINE);
        EWANG = SCPX(INSTR, PIXEL);
        s.begin({SOURCE, 233}, FMT233);
        s.put(LINE);
        s.put(PIXEL);
        s.put(degrees(NSANG));
        s.put(degrees(EWANG));
        s.finish();

        // scan angles to latitude/longitude; nothing printed off the earth
        LPOINT(INSTR, IFLIP, NSANG, EWANG, LAT, LON, ISTAT);
        if (ISTAT == 0) {
          s.begin({SOURCE, 236}, FMT236);
          s.put(degrees(LAT));
          s.put(degrees(LON));
          s.finish();
        }
      }
    }

    // detectors of instrument 2 from the mirror counts
    SNDELOC(IFLIP, icx, incx, icy, incy, svx, svy, doff, DETLL);
    s.begin({SOURCE, 244}, FMT244);
    s.put(icx);
    s.put(incx);
    s.put(icy);
    s.put(incy);
    s.put(scaled(svx));
    s.put(scaled(svy));
    s.finish();

    // detector offsets, E-W row then N-S row
    s.begin({SOURCE, 245}, FMT245);
    for (J = 1; J <= 2; ++J)
      for (I = 1; I <= 4; ++I)
        s.put(scaled(doff(I, J)));
    s.finish();

    // detector locations, one record per detector
    s.begin({SOURCE, 246}, FMT246);
    for (I = 1; I <= 4; ++I) {
      s.put(I);
      s.put(degrees(DETLL(I, 1)));
      s.put(degrees(DETLL(I, 2)));
    }
    s.finish();

    // scan constants again, end-of-pass set
    SETCONS(4, 3068, 2, 3068, 4, 1403, 2, 1403);
  }
}

} // namespace geonav
