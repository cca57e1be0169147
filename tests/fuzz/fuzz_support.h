// What the fuzz targets share: the property check that aborts, a reader of
// the fuzzer's bytes, the fixed points every model is navigated at, and the
// properties of a model's results.
//
// A property that fails prints what was expected and the values at fault,
// then aborts, so that libFuzzer keeps the input and the corpus replay fails.
#ifndef GEONAV_TESTS_FUZZ_SUPPORT_H
#define GEONAV_TESTS_FUZZ_SUPPORT_H

#include "bulk.h"
#include "model.h"
#include "record_io.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#define FUZZ_CHECK(cond, ...)                                                                      \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      std::fprintf(stderr, "%s:%d: property violated: %s\n  ", __FILE__, __LINE__, #cond);         \
      std::fprintf(stderr, __VA_ARGS__);                                                           \
      std::fprintf(stderr, "\n");                                                                  \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

namespace geonav::fuzz {

// Takes values from the front of the fuzzer's bytes; once they run out,
// every value is zero.
class Bytes {
public:
  Bytes(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  template <class T> T take() {
    unsigned char raw[sizeof(T)] = {};
    const std::size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
    if (n > 0)
      std::memcpy(raw, data_, n);
    data_ += n;
    size_ -= n;
    return std::bit_cast<T>(raw);
  }
  // One of the COUNT entries of a table.
  template <class T, std::size_t COUNT> const T &pick(const std::array<T, COUNT> &table) {
    return table[take<std::uint8_t>() % COUNT];
  }
  std::size_t left() const { return size_; }

private:
  const std::uint8_t *data_;
  std::size_t size_;
};

inline std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }
inline bool same_bits(float a, float b) { return bits_of(a) == bits_of(b); }

constexpr float OFFEARTH = 999999.0f; // LPOINT's and SNDELOC's failure value
constexpr float HIDDEN = 99999.0f;    // GPOINT's and the lat/lon chain's failure value
constexpr float HALF_PI = 1.5707964f;
constexpr float PI = 3.1415927f;

// ---- Fixed points -----------------------------------------------------

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Line and pixel numbers: on the disk, near its edges, outside the scan and
// not numbers at all.
struct LinePixel {
  float line, pixel;
};
constexpr std::array<LinePixel, 7> LINE_PIXELS = {{{3617.5f, 10267.0f},
                                                   {12369.2f, 20146.4f},
                                                   {1.0f, 1.0f},
                                                   {7000.0f, 15000.0f},
                                                   {700.0f, 400.0f},
                                                   {-5e4f, 1e6f},
                                                   {NaN, 1000.0f}}};

// Latitudes and longitudes in radians: seen, far side, poles, and junk.
struct LatLon {
  float lat, lon;
};
constexpr std::array<LatLon, 8> LAT_LONS = {{{0.87266463f, -2.6179938f},
                                             {-0.87266463f, -0.87266463f},
                                             {0.0f, -1.3089969f},
                                             {0.0f, 1.7453293f},
                                             {HALF_PI, 0.0f},
                                             {-0.3f, PI},
                                             {1e30f, -1e30f},
                                             {INF, NaN}}};

// Scan angles in radians: the centre, the disk, beyond the limb, junk.
struct Angles {
  float ns, ew;
};
constexpr std::array<Angles, 6> SCAN_ANGLES = {
    {{0.0f, 0.0f}, {0.1f, -0.12f}, {-0.14f, 0.15f}, {0.3f, 0.3f}, {1e30f, -1e30f}, {NaN, 0.0f}}};

// Positions of instrument 2's detector array: mirror counts, servo errors
// and detector offsets.
struct Detectors {
  std::int32_t ICX, INCX, ICY, INCY;
  float SVX, SVY;
  Mat42 DOFF;
};
inline const std::array<Detectors, 4> DETECTOR_POSITIONS = {
    {{1,
      2715,
      5,
      2580,
      -2.1e-5f,
      1.4e-5f,
      {{2.8e-5f, 5.6e-5f, -2.8e-5f, -5.6e-5f, 8.4e-5f, 1.12e-4f, 1.4e-5f, 4.2e-5f}}},
     {2, 1402, 4, 1402, 0.0f, 0.0f, {}},
     {0, 0, 0, 0, 0.0f, 0.0f, {}},
     {5, 6000, 9, 6000, 1e-3f, -1e-3f, {{1e-2f, 0, 0, 0, 0, 0, 0, -1e-2f}}}}};

constexpr std::array<std::int32_t, 2> INSTRUMENTS = {1, 2};
constexpr std::array<std::int32_t, 2> FLIPS = {1, -1};

// ---- Properties of one result -----------------------------------------

// A latitude/longitude result: status 0 with a finite point on the globe,
// or status 1 with the failure value in both.
inline void check_located(const char *what, float LAT, float LON, std::int32_t ISTAT,
                          float failure = OFFEARTH) {
  FUZZ_CHECK(ISTAT == 0 || ISTAT == 1, "%s: status %d", what, ISTAT);
  if (ISTAT == 0) {
    FUZZ_CHECK(std::isfinite(LAT) && std::isfinite(LON), "%s: status 0 with LAT %a LON %a", what,
               LAT, LON);
    FUZZ_CHECK(std::fabs(LAT) <= HALF_PI && std::fabs(LON) <= PI,
               "%s: status 0 with LAT %a LON %a off the globe", what, LAT, LON);
  } else {
    FUZZ_CHECK(LAT == failure && LON == failure, "%s: status 1 with LAT %a LON %a", what, LAT, LON);
  }
}

// A pair of scan-angle (or line/pixel) results: status 0 with finite values,
// or status 1 with 99999.0 in both.
inline void check_seen(const char *what, float A, float B, std::int32_t ISTAT) {
  FUZZ_CHECK(ISTAT == 0 || ISTAT == 1, "%s: status %d", what, ISTAT);
  if (ISTAT == 0)
    FUZZ_CHECK(std::isfinite(A) && std::isfinite(B), "%s: status 0 with %a %a", what, A, B);
  else
    FUZZ_CHECK(A == HIDDEN && B == HIDDEN, "%s: status 1 with %a %a", what, A, B);
}

// SNDELOC's four detectors: each has a finite point on the globe, or the
// failure value in both entries.
inline void check_detectors(const char *what, const Mat42 &DETLL) {
  for (int I = 1; I <= 4; ++I) {
    const float LAT = DETLL(I, 1);
    const float LON = DETLL(I, 2);
    const bool missed = LAT == OFFEARTH && LON == OFFEARTH;
    check_located(what, LAT, LON, missed ? 1 : 0);
  }
}

// Equal bits of two result arrays, the first difference named.
inline void check_same(const char *what, const void *a, const void *b, std::size_t bytes) {
  const auto *x = static_cast<const unsigned char *>(a);
  const auto *y = static_cast<const unsigned char *>(b);
  for (std::size_t i = 0; i < bytes; ++i)
    FUZZ_CHECK(x[i] == y[i], "%s: byte %zu differs (%02x, %02x)", what, i, x[i], y[i]);
}

// ---- Properties of a record --------------------------------------------

// A record that a reader accepts holds finite numbers in every real word
// that the library reads, and harmonic and power-weighted counts within
// their blocks.
inline void check_accepted_record(const OaRecord &rec) {
  for (int n = 1; n <= OaRecord::WORDS; ++n)
    if (!is_unread_word(n) && !is_integer_word(n))
      FUZZ_CHECK(std::isfinite(rec(n)), "accepted word %d holds 0x%08x", n, rec.bits(n));
  for (int k = oa::ROLL_BLOCK; k <= oa::PITCHMIS_BLOCK; k += oa::BLOCK_WORDS)
    FUZZ_CHECK(rec.integer(k + oa::NHARM) <= oa::MAXHARM &&
                   rec.integer(k + oa::NPOWER) <= oa::MAXPOWER,
               "accepted counts %d and %d of the block at word %d", rec.integer(k + oa::NHARM),
               rec.integer(k + oa::NPOWER), k);
  try {
    check_record(rec, "accepted");
  } catch (const RecordError &e) {
    FUZZ_CHECK(false, "an accepted record fails the record check: %s", e.what());
  }
}

// ---- Properties of a model ---------------------------------------------

// A built model is finite in every member.
inline void check_finite_model(const Model &M) {
  const ElComm &E = M.el();
  bool finite = std::isfinite(E.QCONST) && std::isfinite(E.PITCHANG) && std::isfinite(E.ROLLANG) &&
                std::isfinite(E.YAWANG) && std::isfinite(E.PITCHMIS) && std::isfinite(E.ROLLMIS) &&
                std::isfinite(M.sublat()) && std::isfinite(M.sublon());
  for (double x : E.SATPOS.v)
    finite = finite && std::isfinite(x);
  for (double x : E.INSTMAT.v)
    finite = finite && std::isfinite(x);
  FUZZ_CHECK(finite, "a built model has a non-finite member (SATPOS(1) %a, QCONST %a, yaw %a)",
             E.SATPOS(1), E.QCONST, E.YAWANG);
}

// Navigates the fixed points with M, point by point and in bulk, in every
// instrument and orientation: no result is a success with a non-finite
// value, and the bulk calls give the bits of the point calls.
inline void check_navigation(const Model &M) {
  constexpr std::size_t NLP = LINE_PIXELS.size(), NLL = LAT_LONS.size(), NSC = SCAN_ANGLES.size(),
                        NDET = DETECTOR_POSITIONS.size();
  float line[NLP], pixel[NLP], lat[NLL], lon[NLL], ns[NSC], ew[NSC];
  for (std::size_t i = 0; i < NLP; ++i) {
    line[i] = LINE_PIXELS[i].line;
    pixel[i] = LINE_PIXELS[i].pixel;
  }
  for (std::size_t i = 0; i < NLL; ++i) {
    lat[i] = LAT_LONS[i].lat;
    lon[i] = LAT_LONS[i].lon;
  }
  for (std::size_t i = 0; i < NSC; ++i) {
    ns[i] = SCAN_ANGLES[i].ns;
    ew[i] = SCAN_ANGLES[i].ew;
  }
  std::int32_t icx[NDET], incx[NDET], icy[NDET], incy[NDET];
  float svx[NDET], svy[NDET], doff[8 * NDET];
  for (std::size_t i = 0; i < NDET; ++i) {
    const Detectors &d = DETECTOR_POSITIONS[i];
    icx[i] = d.ICX;
    incx[i] = d.INCX;
    icy[i] = d.ICY;
    incy[i] = d.INCY;
    svx[i] = d.SVX;
    svy[i] = d.SVY;
    std::memcpy(doff + 8 * i, d.DOFF.v, sizeof d.DOFF.v);
  }

  for (bool exact : {false, true}) {
    BulkOptions options;
    options.threads = 1;
    options.exact = exact;
    for (std::int32_t INSTR : INSTRUMENTS) {
      for (std::int32_t IFLIP : FLIPS) {
        // line/pixel -> lat/lon, and the grid of all lines by all pixels
        float p_lat[NLP], p_lon[NLP], b_lat[NLP], b_lon[NLP];
        std::int32_t p_st[NLP], b_st[NLP];
        for (std::size_t i = 0; i < NLP; ++i) {
          M.lp_to_ll(INSTR, IFLIP, line[i], pixel[i], p_lat[i], p_lon[i], p_st[i]);
          check_located("lp_to_ll", p_lat[i], p_lon[i], p_st[i]);
        }
        FUZZ_CHECK(bulk_lp_to_ll(M, INSTR, IFLIP, NLP, line, pixel, b_lat, b_lon, b_st, options) ==
                       BulkResult::OK,
                   "bulk_lp_to_ll refused the fixed points");
        check_same("bulk_lp_to_ll LAT", p_lat, b_lat, sizeof p_lat);
        check_same("bulk_lp_to_ll LON", p_lon, b_lon, sizeof p_lon);
        check_same("bulk_lp_to_ll ISTAT", p_st, b_st, sizeof p_st);

        float g_lat[NLP * NLP], g_lon[NLP * NLP];
        std::int32_t g_st[NLP * NLP];
        FUZZ_CHECK(bulk_grid_lp_to_ll(M, INSTR, IFLIP, NLP, line, NLP, pixel, g_lat, g_lon, g_st,
                                      options) == BulkResult::OK,
                   "bulk_grid_lp_to_ll refused the fixed grid");
        for (std::size_t l = 0; l < NLP; ++l)
          for (std::size_t p = 0; p < NLP; ++p) {
            float la, lo;
            std::int32_t st;
            M.lp_to_ll(INSTR, IFLIP, line[l], pixel[p], la, lo, st);
            const std::size_t k = l * NLP + p;
            FUZZ_CHECK(same_bits(la, g_lat[k]) && same_bits(lo, g_lon[k]) && st == g_st[k],
                       "grid point (%zu, %zu): %a %a %d, the point call %a %a %d", l, p, g_lat[k],
                       g_lon[k], g_st[k], la, lo, st);
          }

        // lat/lon -> line/pixel, with the scan angles of the chain
        float p_line[NLL], p_pixel[NLL], b_line[NLL], b_pixel[NLL];
        float p_ns[NLL], p_ew[NLL], b_ns[NLL], b_ew[NLL];
        std::int32_t q_st[NLL], c_st[NLL], s_st[NLL];
        for (std::size_t i = 0; i < NLL; ++i) {
          M.ll_to_lp(INSTR, IFLIP, lat[i], lon[i], p_line[i], p_pixel[i], q_st[i], p_ns[i],
                     p_ew[i]);
          check_seen("ll_to_lp line/pixel", p_line[i], p_pixel[i], q_st[i]);
          check_seen("ll_to_lp angles", p_ns[i], p_ew[i], q_st[i]);
          float g;
          std::int32_t st;
          float a, b;
          M.gpoint(INSTR, IFLIP, lat[i], lon[i], a, b, st, g);
          check_seen("gpoint", a, b, st);
        }
        FUZZ_CHECK(bulk_ll_to_lp(M, INSTR, IFLIP, NLL, lat, lon, b_line, b_pixel, c_st, options) ==
                       BulkResult::OK,
                   "bulk_ll_to_lp refused the fixed points");
        check_same("bulk_ll_to_lp LINE", p_line, b_line, sizeof p_line);
        check_same("bulk_ll_to_lp PIXEL", p_pixel, b_pixel, sizeof p_pixel);
        check_same("bulk_ll_to_lp ISTAT", q_st, c_st, sizeof q_st);
        FUZZ_CHECK(bulk_ll_to_scan(M, INSTR, IFLIP, NLL, lat, lon, b_ns, b_ew, s_st, options) ==
                       BulkResult::OK,
                   "bulk_ll_to_scan refused the fixed points");
        for (std::size_t i = 0; i < NLL; ++i) {
          float a, b, g;
          std::int32_t st;
          M.gpoint(INSTR, IFLIP, lat[i], lon[i], a, b, st, g);
          FUZZ_CHECK(same_bits(a, b_ns[i]) && same_bits(b, b_ew[i]) && st == s_st[i],
                     "bulk_ll_to_scan point %zu: %a %a %d, gpoint %a %a %d", i, b_ns[i], b_ew[i],
                     s_st[i], a, b, st);
        }

        // scan angles -> lat/lon
        float s_lat[NSC], s_lon[NSC];
        std::int32_t t_st[NSC];
        FUZZ_CHECK(bulk_scan_to_ll(M, INSTR, IFLIP, NSC, ns, ew, s_lat, s_lon, t_st, options) ==
                       BulkResult::OK,
                   "bulk_scan_to_ll refused the fixed angles");
        for (std::size_t i = 0; i < NSC; ++i) {
          float la, lo;
          std::int32_t st;
          M.lpoint(INSTR, IFLIP, ns[i], ew[i], la, lo, st);
          check_located("lpoint", la, lo, st);
          FUZZ_CHECK(same_bits(la, s_lat[i]) && same_bits(lo, s_lon[i]) && st == t_st[i],
                     "bulk_scan_to_ll point %zu: %a %a %d, lpoint %a %a %d", i, s_lat[i], s_lon[i],
                     t_st[i], la, lo, st);
        }
      }
    }

    // the detectors of instrument 2
    for (std::int32_t IFLIP : FLIPS) {
      float b_detll[8 * NDET];
      FUZZ_CHECK(bulk_detectors(M, IFLIP, NDET, icx, incx, icy, incy, svx, svy, doff, b_detll,
                                options) == BulkResult::OK,
                 "bulk_detectors refused the fixed positions");
      for (std::size_t i = 0; i < NDET; ++i) {
        const Detectors &d = DETECTOR_POSITIONS[i];
        Mat42 detll;
        M.sndeloc(IFLIP, d.ICX, d.INCX, d.ICY, d.INCY, d.SVX, d.SVY, d.DOFF, detll);
        check_detectors("sndeloc", detll);
        check_same("bulk_detectors DETLL", detll.v, b_detll + 8 * i, sizeof detll.v);
      }
    }
  }
}

// The times a record's model is built at: the driver's model time and
// epoch, a day and a year after it, and a time whose model is not finite.
constexpr double EPOCH = 20557830.0;
constexpr std::array<double, 5> TIMES = {20557850.0, 20557830.0, 20559270.0, 21083430.0, 1e308};
constexpr ScanReference SCAN_REFERENCE = {4, 3068, 2, 3068, 4, 1402, 2, 1402};

// Builds the model of REC at each time with IMC 0 and 1; every model that
// builds is finite and navigates the fixed points without a success with a
// non-finite result. A ModelError is an allowed outcome.
inline void check_record_models(const OaRecord &rec) {
  for (double T : TIMES)
    for (std::int32_t IMC : {0, 1}) {
      try {
        const Model M = Model::build(rec, T, EPOCH, IMC, SCAN_REFERENCE);
        check_finite_model(M);
        check_navigation(M);
      } catch (const ModelError &e) {
        FUZZ_CHECK(e.what()[0] != '\0', "a ModelError without a message");
      }
    }
}

} // namespace geonav::fuzz

#endif
