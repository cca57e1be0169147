// Scan constants, a reference model and one bulk call through the installed
// C++ headers and the static libraries.
#include <geonav/bulk.h>
#include <geonav/geonav.h>
#include <geonav/model.h>
#include <geonav/record_io.h>

#include <cstdio>

int main() {
  using namespace geonav;
  SETCONS(4, 3068, 2, 3068, 4, 1402, 2, 1402);
  if (EVLN(1, 4.5f) != INSTCOMM.NSREF(1)) {
    std::fprintf(stderr, "EVLN at the line origin\n");
    return 1;
  }
  OaRecord rec{};
  rec.set(oa::REFLON, -1.747405f);
  rec.set(oa::REFRAD, 84.06604f);
  float SUBLAT = 0.0f, SUBLON = 0.0f;
  LMODEL(20557850.0, 20557830.0, rec, 0, SUBLAT, SUBLON);
  // The centre of the scan sees the earth; a corner of it does not.
  float NSANG = 0.0f, EWANG = 0.0f, line = 0.0f, pixel = 0.0f;
  EVSC2LPF(1, NSANG, EWANG, line, pixel);
  const float LINE[2] = {line, 1.0f}, PIXEL[2] = {pixel, 1.0f};
  float LAT[2], LON[2];
  std::int32_t ISTAT[2];
  if (bulk_lp_to_ll(1, 1, 2, LINE, PIXEL, LAT, LON, ISTAT) != BulkResult::OK || ISTAT[0] != 0 ||
      ISTAT[1] != 1 || LAT[1] != 999999.0f) {
    std::fprintf(stderr, "bulk location\n");
    return 1;
  }
  std::printf("centre of the scan at %.4f %.4f rad\n", LAT[0], LON[0]);
  // A model of the sample record gives the routines' bits.
  const Model m = Model::build(sample_record(), 20557850.0, 20557830.0, 1,
                               {4, 3068, 2, 3068, 4, 1402, 2, 1402});
  float lat, lon;
  std::int32_t istat;
  m.lp_to_ll(1, 1, 3617.9241f, 10267.1465f, lat, lon, istat);
  if (istat != 0) {
    std::fprintf(stderr, "model of the sample record\n");
    return 1;
  }
  return 0;
}
