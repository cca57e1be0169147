// Fuzz target: the C interface with patched records and blocks.
//
// Input, read from the front (missing bytes read as zero):
//   u8 P, then P % 16 record patches of {u16 word, u32 bits}   on the sample record
//   u8 mode: bit 0 T as raw double (else the epoch plus a float offset),
//            bit 1 EPOCH as raw double, bit 2 a scan reference of 8 int32
//   T or its offset, EPOCH, int32 IMC, the scan reference
//   u8 B, then B % 8 block patches of {u8 kind, u8 index, bits}: kind % 3 is
//            0 a word of geonav_instcomm (u32), 1 a double of geonav_elcomm
//            (SATPOS, INSTMAT, QCONST; u64), 2 a single of it (angles; u32)
//   u64 N, u64 NLINES, u64 NPIXELS, u8 INSTR choice, u8 IFLIP choice, u8 flags
//   the points of the bulk calls, as singles
//
// Properties: the record check and a refused model come with a message; a
// model that is created navigates the fixed points, through the model
// calls and through the classic routines on its blocks, and so do the
// patched blocks, never with status 0 next to a non-finite result; bulk
// calls give the bits of the point calls and report their rows in order;
// counts whose arrays cannot exist, or null arrays with counts, give an
// error code and touch nothing.
#include "fuzz_support.h"
#include "geonav_c.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace geonav::fuzz;

namespace {

constexpr std::int32_t SCAN_REF[8] = {4, 3068, 2, 3068, 4, 1402, 2, 1402};

struct ModelHandle {
  geonav_model *m;
  explicit ModelHandle(geonav_model *model) : m(model) {}
  ~ModelHandle() { geonav_model_free(m); }
  ModelHandle(const ModelHandle &) = delete;
  ModelHandle &operator=(const ModelHandle &) = delete;
};

// Progress reports: one per row, rising by one, ending at the total.
struct Progress {
  std::size_t calls = 0;
  std::size_t total = 0;
  static void report(std::size_t done, std::size_t total, void *user) {
    auto *p = static_cast<Progress *>(user);
    ++p->calls;
    FUZZ_CHECK(done == p->calls && total >= done, "progress %zu of %zu after %zu reports", done,
               total, p->calls - 1);
    p->total = total;
  }
  void finished(const char *what, std::size_t rows) const {
    FUZZ_CHECK(calls == rows && (rows == 0 || total == rows),
               "%s: %zu progress reports of %zu rows", what, calls, rows);
  }
};

std::size_t rows_of(std::size_t n) {
  return n / GEONAV_BULK_ROW_POINTS + (n % GEONAV_BULK_ROW_POINTS != 0);
}

// The points of the bulk calls: the fixed ones, then those of the input.
struct Points {
  std::vector<float> a, b; // line/pixel, lat/lon or scan angles
  std::vector<std::int32_t> icx, incx, icy, incy;
  std::vector<float> svx, svy, doff;
};

Points points(Bytes &in, std::size_t n, int kind) {
  Points p;
  for (std::size_t i = 0; i < n; ++i) {
    float a, b;
    if (i < 6) {
      const std::size_t k = i;
      a = kind == 0 ? LINE_PIXELS[k].line : kind == 1 ? LAT_LONS[k].lat : SCAN_ANGLES[k].ns;
      b = kind == 0 ? LINE_PIXELS[k].pixel : kind == 1 ? LAT_LONS[k].lon : SCAN_ANGLES[k].ew;
    } else {
      a = in.take<float>();
      b = in.take<float>();
    }
    p.a.push_back(a);
    p.b.push_back(b);
    const Detectors &d = DETECTOR_POSITIONS[i % DETECTOR_POSITIONS.size()];
    p.icx.push_back(d.ICX);
    p.incx.push_back(d.INCX);
    p.icy.push_back(d.ICY);
    p.incy.push_back(d.INCY);
    p.svx.push_back(a);
    p.svy.push_back(b);
    p.doff.insert(p.doff.end(), d.DOFF.v, d.DOFF.v + 8);
  }
  return p;
}

// The fixed points through the model calls of M.
void check_model_points(const geonav_model *M) {
  for (std::int32_t INSTR : {1, 2, 0, 3})
    for (std::int32_t IFLIP : {1, -1}) {
      for (const LinePixel &lp : LINE_PIXELS) {
        float lat, lon, la, lo;
        std::int32_t st, s;
        geonav_model_lp_to_ll(M, INSTR, IFLIP, lp.line, lp.pixel, &lat, &lon, &st);
        check_located("geonav_model_lp_to_ll", lat, lon, st);
        const float ns = geonav_model_evln(M, INSTR, lp.line);
        const float ew = geonav_model_scpx(M, INSTR, lp.pixel);
        geonav_model_lpoint(M, INSTR, IFLIP, ns, ew, &la, &lo, &s);
        FUZZ_CHECK(same_bits(la, lat) && same_bits(lo, lon) && s == st,
                   "geonav_model_lp_to_ll differs from its chain: %a %a %d, %a %a %d", lat, lon, st,
                   la, lo, s);
      }
      for (const LatLon &ll : LAT_LONS) {
        float line, pixel, ns, ew, g;
        std::int32_t st, s;
        geonav_model_ll_to_lp(M, INSTR, IFLIP, ll.lat, ll.lon, &line, &pixel, &st);
        check_seen("geonav_model_ll_to_lp", line, pixel, st);
        geonav_model_gpoint(M, INSTR, IFLIP, ll.lat, ll.lon, &ns, &ew, &s, &g);
        check_seen("geonav_model_gpoint", ns, ew, s);
        FUZZ_CHECK(INSTR == 1 || INSTR == 2 || (s == 1 && st == 1), "a point seen by instrument %d",
                   INSTR);
      }
      for (const Angles &a : SCAN_ANGLES) {
        float lat, lon;
        std::int32_t st;
        geonav_model_lpoint(M, INSTR, IFLIP, a.ns, a.ew, &lat, &lon, &st);
        check_located("geonav_model_lpoint", lat, lon, st);
      }
    }
  for (std::int32_t IFLIP : {1, -1})
    for (const Detectors &d : DETECTOR_POSITIONS) {
      geonav::Mat42 detll;
      geonav_model_sndeloc(M, IFLIP, d.ICX, d.INCX, d.ICY, d.INCY, d.SVX, d.SVY, d.DOFF.v, detll.v);
      check_detectors("geonav_model_sndeloc", detll);
    }
}

// The fixed points through the classic routines on the process-wide blocks.
void check_classic_points() {
  for (std::int32_t INSTR : {1, 2})
    for (std::int32_t IFLIP : {1, -1}) {
      for (const Angles &a : SCAN_ANGLES) {
        float lat, lon;
        std::int32_t st;
        geonav_lpoint(&INSTR, &IFLIP, &a.ns, &a.ew, &lat, &lon, &st);
        check_located("geonav_lpoint", lat, lon, st);
      }
      for (const LinePixel &lp : LINE_PIXELS) {
        const float ns = geonav_evln(&INSTR, &lp.line);
        const float ew = geonav_scpx(&INSTR, &lp.pixel);
        float lat, lon;
        std::int32_t st;
        geonav_lpoint(&INSTR, &IFLIP, &ns, &ew, &lat, &lon, &st);
        check_located("geonav_lpoint of a line and pixel", lat, lon, st);
      }
      for (const LatLon &ll : LAT_LONS) {
        float ns, ew, g;
        std::int32_t st;
        geonav_gpoint_silent(&INSTR, &IFLIP, &ll.lat, &ll.lon, &ns, &ew, &st, &g);
        check_seen("geonav_gpoint_silent", ns, ew, st);
      }
    }
  for (std::int32_t IFLIP : {1, -1})
    for (const Detectors &d : DETECTOR_POSITIONS) {
      geonav::Mat42 detll;
      geonav_sndeloc(&IFLIP, &d.ICX, &d.INCX, &d.ICY, &d.INCY, &d.SVX, &d.SVY, d.DOFF.v, detll.v);
      check_detectors("geonav_sndeloc", detll);
    }
}

// A 1-element array for calls whose counts say no array can be that long:
// they must refuse before reading anything.
float dummy_f[1];
std::int32_t dummy_i[1];

constexpr std::size_t max_elements(std::size_t element) { return PTRDIFF_MAX / element; }

// The bulk calls on M (the process-wide blocks when M is null) with the
// counts of the input.
void check_bulk(const geonav_model *M, Bytes &in, std::uint64_t N, std::uint64_t NLINES,
                std::uint64_t NPIXELS, std::int32_t INSTR, std::int32_t IFLIP, std::uint8_t flags) {
  const bool known = INSTR == 1 || INSTR == 2;
  const bool null_arrays = flags & 1;
  geonav_bulk_options options{1u + ((flags >> 1) & 1u), nullptr, nullptr, (flags >> 2) & 1};
  constexpr std::size_t SMALL = 64;
  // The point calls that the bulk calls must agree with: those of M, or of a
  // capture of the process-wide blocks.
  const ModelHandle captured(M ? nullptr : geonav_model_capture());
  const geonav_model *points_of = M ? M : captured.m;
  FUZZ_CHECK(points_of != nullptr, "geonav_model_capture failed");

  if (N <= SMALL) {
    // Real arrays: the bits of the point calls.
    for (int kind = 0; kind < 3; ++kind) {
      const Points p = points(in, N, kind);
      std::vector<float> x(N), y(N);
      std::vector<std::int32_t> st(N);
      Progress progress;
      options.progress = Progress::report;
      options.user = &progress;
      int rc = 0;
      if (M == nullptr) {
        rc = kind == 0
                 ? geonav_bulk_lp_to_ll(INSTR, IFLIP, N, p.a.data(), p.b.data(), x.data(), y.data(),
                                        st.data(), options.threads, Progress::report, &progress)
             : kind == 1
                 ? geonav_bulk_ll_to_lp(INSTR, IFLIP, N, p.a.data(), p.b.data(), x.data(), y.data(),
                                        st.data(), options.threads, Progress::report, &progress)
                 : GEONAV_BULK_OK;
      } else if (kind == 0) {
        rc = geonav_model_bulk_lp_to_ll(M, INSTR, IFLIP, N, p.a.data(), p.b.data(), x.data(),
                                        y.data(), st.data(), &options);
      } else if (kind == 1) {
        rc = geonav_model_bulk_ll_to_lp(M, INSTR, IFLIP, N, p.a.data(), p.b.data(), x.data(),
                                        y.data(), st.data(), &options);
      } else {
        rc = geonav_model_bulk_scan_to_ll(M, INSTR, IFLIP, N, p.a.data(), p.b.data(), x.data(),
                                          y.data(), st.data(), &options);
      }
      if (M == nullptr && kind == 2)
        continue;
      if (!known) {
        FUZZ_CHECK(rc == GEONAV_BULK_BAD_INSTRUMENT, "bulk call of instrument %d gives %d", INSTR,
                   rc);
        progress.finished("a refused bulk call", 0);
        continue;
      }
      FUZZ_CHECK(rc == GEONAV_BULK_OK, "bulk call of %zu points gives %d", (std::size_t)N, rc);
      progress.finished("bulk call", rows_of(N));
      for (std::size_t i = 0; i < N; ++i) {
        float u, v;
        std::int32_t s;
        if (kind == 0) {
          geonav_model_lp_to_ll(points_of, INSTR, IFLIP, p.a[i], p.b[i], &u, &v, &s);
          check_located("bulk line/pixel to lat/lon", x[i], y[i], st[i]);
        } else if (kind == 1) {
          geonav_model_ll_to_lp(points_of, INSTR, IFLIP, p.a[i], p.b[i], &u, &v, &s);
          check_seen("bulk lat/lon to line/pixel", x[i], y[i], st[i]);
        } else {
          geonav_model_lpoint(points_of, INSTR, IFLIP, p.a[i], p.b[i], &u, &v, &s);
          check_located("bulk scan angles to lat/lon", x[i], y[i], st[i]);
        }
        FUZZ_CHECK(same_bits(u, x[i]) && same_bits(v, y[i]) && s == st[i],
                   "bulk point %zu of kind %d: %a %a %d, the point calls %a %a %d", i, kind, x[i],
                   y[i], st[i], u, v, s);
      }
    }
    if (M != nullptr && N > 0) {
      const Points p = points(in, N, 0);
      std::vector<float> detll(8 * N);
      Progress progress;
      options.progress = Progress::report;
      options.user = &progress;
      const int rc = geonav_model_bulk_detectors(
          M, IFLIP, N, p.icx.data(), p.incx.data(), p.icy.data(), p.incy.data(), p.svx.data(),
          p.svy.data(), p.doff.data(), detll.data(), &options);
      FUZZ_CHECK(rc == GEONAV_BULK_OK, "bulk detectors of %zu positions give %d", (std::size_t)N,
                 rc);
      progress.finished("bulk detectors", rows_of(N));
      for (std::size_t i = 0; i < N; ++i) {
        geonav::Mat42 one;
        geonav_model_sndeloc(M, IFLIP, p.icx[i], p.incx[i], p.icy[i], p.incy[i], p.svx[i], p.svy[i],
                             p.doff.data() + 8 * i, one.v);
        check_detectors("bulk detectors", one);
        check_same("bulk detectors", one.v, detll.data() + 8 * i, sizeof one.v);
      }
    }
  } else {
    // Counts of arrays that cannot exist, with stand-in arrays; or null
    // arrays with a count: an error code, nothing touched.
    const bool impossible = N > max_elements(sizeof(float));
    float *f = impossible && !null_arrays ? dummy_f : nullptr;
    std::int32_t *i32 = impossible && !null_arrays ? dummy_i : nullptr;
    const std::size_t n = static_cast<std::size_t>(N);
    Progress none;
    options.progress = Progress::report;
    options.user = &none;
    int rc[5];
    if (M == nullptr) {
      rc[0] = geonav_bulk_lp_to_ll(INSTR, IFLIP, n, f, f, f, f, i32, 1, Progress::report, &none);
      rc[1] = geonav_bulk_ll_to_lp(INSTR, IFLIP, n, f, f, f, f, i32, 1, Progress::report, &none);
      rc[2] = rc[3] = rc[4] = -1;
    } else {
      rc[0] = geonav_model_bulk_lp_to_ll(M, INSTR, IFLIP, n, f, f, f, f, i32, &options);
      rc[1] = geonav_model_bulk_ll_to_lp(M, INSTR, IFLIP, n, f, f, f, f, i32, &options);
      rc[2] = geonav_model_bulk_scan_to_ll(M, INSTR, IFLIP, n, f, f, f, f, i32, &options);
      rc[3] = geonav_model_bulk_ll_to_scan(M, INSTR, IFLIP, n, f, f, f, f, i32, &options);
      // a detector position takes 8 singles of results
      const bool no_positions = n > max_elements(8 * sizeof(float));
      float *d = no_positions && !null_arrays ? dummy_f : nullptr;
      std::int32_t *di = no_positions && !null_arrays ? dummy_i : nullptr;
      rc[4] = geonav_model_bulk_detectors(M, IFLIP, n, di, di, di, di, d, d, d, d, &options);
    }
    for (int k = 0; k < 5; ++k)
      FUZZ_CHECK(rc[k] != GEONAV_BULK_OK, "bulk call %d of %zu points without arrays gives OK", k,
                 n);
    none.finished("refused bulk calls", 0);
  }

  // The grid: real arrays for a small one, otherwise as above.
  const bool small_grid = NLINES <= 16 && NPIXELS <= 16;
  if (small_grid) {
    const Points p = points(in, std::max<std::size_t>(NLINES, NPIXELS), 0);
    const std::size_t nl = NLINES, np = NPIXELS;
    std::vector<float> lat(nl * np), lon(nl * np);
    std::vector<std::int32_t> st(nl * np);
    Progress progress;
    options.progress = Progress::report;
    options.user = &progress;
    const int rc =
        M ? geonav_model_bulk_grid_lp_to_ll(M, INSTR, IFLIP, nl, p.a.data(), np, p.b.data(),
                                            lat.data(), lon.data(), st.data(), &options)
          : geonav_bulk_grid_lp_to_ll(INSTR, IFLIP, nl, p.a.data(), np, p.b.data(), lat.data(),
                                      lon.data(), st.data(), options.threads, Progress::report,
                                      &progress);
    if (!known) {
      FUZZ_CHECK(rc == GEONAV_BULK_BAD_INSTRUMENT, "grid of instrument %d gives %d", INSTR, rc);
      return;
    }
    FUZZ_CHECK(rc == GEONAV_BULK_OK, "grid of %zu x %zu gives %d", nl, np, rc);
    progress.finished("grid", np == 0 ? 0 : nl);
    for (std::size_t l = 0; l < nl; ++l)
      for (std::size_t q = 0; q < np; ++q) {
        float u, v;
        std::int32_t s;
        geonav_model_lp_to_ll(points_of, INSTR, IFLIP, p.a[l], p.b[q], &u, &v, &s);
        const std::size_t k = l * np + q;
        check_located("grid", lat[k], lon[k], st[k]);
        FUZZ_CHECK(same_bits(u, lat[k]) && same_bits(v, lon[k]) && s == st[k],
                   "grid point (%zu, %zu): %a %a %d, the point calls %a %a %d", l, q, lat[k],
                   lon[k], st[k], u, v, s);
      }
  } else {
    const std::size_t limit = max_elements(sizeof(float));
    const bool impossible =
        NLINES > limit || NPIXELS > limit || (NPIXELS != 0 && NLINES > limit / NPIXELS);
    float *f = impossible && !null_arrays ? dummy_f : nullptr;
    std::int32_t *i32 = impossible && !null_arrays ? dummy_i : nullptr;
    Progress none;
    options.progress = Progress::report;
    options.user = &none;
    const int rc = M ? geonav_model_bulk_grid_lp_to_ll(M, INSTR, IFLIP, NLINES, f, NPIXELS, f, f, f,
                                                       i32, &options)
                     : geonav_bulk_grid_lp_to_ll(INSTR, IFLIP, NLINES, f, NPIXELS, f, f, f, i32, 1,
                                                 Progress::report, &none);
    FUZZ_CHECK(rc != GEONAV_BULK_OK, "a grid of %zu x %zu without arrays gives OK",
               (std::size_t)NLINES, (std::size_t)NPIXELS);
    none.finished("a refused grid", 0);
  }
}

// Writes one patch of the input into the blocks.
void patch_blocks(Bytes &in, geonav_instcomm &C, geonav_elcomm &E) {
  const std::uint8_t kind = in.take<std::uint8_t>() % 3;
  const std::uint8_t index = in.take<std::uint8_t>();
  if (kind == 0) {
    const std::uint32_t bits = in.take<std::uint32_t>();
    std::memcpy(reinterpret_cast<unsigned char *>(&C) + 4 * (index % (sizeof C / 4)), &bits, 4);
  } else if (kind == 1) {
    const double x = in.take<double>();
    double *d[13] = {&E.SATPOS[0], &E.SATPOS[1], &E.SATPOS[2], &E.QCONST};
    for (int k = 0; k < 9; ++k)
      d[4 + k] = &E.INSTMAT[k];
    *d[index % 13] = x;
  } else {
    const float x = in.take<float>();
    float *s[5] = {&E.PITCHANG, &E.ROLLANG, &E.YAWANG, &E.PITCHMIS, &E.ROLLMIS};
    *s[index % 5] = x;
  }
}

const geonav_model *sample_model() {
  static geonav_model *m = [] {
    std::uint32_t rec[GEONAV_OA_WORDS];
    geonav_sample_record(rec);
    char err[256];
    geonav_model *model =
        geonav_model_create(rec, 20557850.0, 20557830.0, 1, SCAN_REF, err, sizeof err);
    FUZZ_CHECK(model != nullptr, "the sample record's model is refused: %s", err);
    return model;
  }();
  return m;
}

constexpr std::array<std::int32_t, 6> INSTR_CHOICES = {1, 2, 1, 2, 0, 3};
constexpr std::array<std::int32_t, 6> IFLIP_CHOICES = {1, -1, 1, -1, 0, INT32_MIN};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);

  // The sample record with words patched.
  std::uint32_t rec[GEONAV_OA_WORDS];
  geonav_sample_record(rec);
  for (int p = in.take<std::uint8_t>() % 16; p > 0; --p) {
    const int word = in.take<std::uint16_t>() % GEONAV_OA_WORDS;
    rec[word] = in.take<std::uint32_t>();
  }
  char err[512] = "";
  const int checked = geonav_check_record(rec, err, sizeof err);
  FUZZ_CHECK(checked == GEONAV_OK || (checked == GEONAV_ERROR && err[0] != '\0'),
             "geonav_check_record gives %d with message '%s'", checked, err);

  // The model at the time of the input.
  const std::uint8_t mode = in.take<std::uint8_t>();
  const double offset_or_T = (mode & 1) ? in.take<double>() : in.take<float>();
  const double EPOCH = (mode & 2) ? in.take<double>() : 20557830.0;
  const double T = (mode & 1) ? offset_or_T : EPOCH + offset_or_T;
  const std::int32_t IMC = in.take<std::int32_t>();
  std::int32_t scan[8];
  std::memcpy(scan, SCAN_REF, sizeof scan);
  if (mode & 4)
    for (std::int32_t &s : scan)
      s = in.take<std::int32_t>();
  err[0] = '\0';
  ModelHandle created(geonav_model_create(rec, T, EPOCH, IMC, scan, err, sizeof err));
  FUZZ_CHECK(created.m != nullptr || err[0] != '\0', "a refused model without a message");

  // Its blocks, or the sample model's, patched.
  const geonav_model *base = created.m ? created.m : sample_model();
  geonav_instcomm C;
  geonav_elcomm E;
  geonav_model_blocks(base, &C, &E);
  if (created.m) {
    float sublat, sublon;
    geonav_model_subsatellite(created.m, &sublat, &sublon);
    FUZZ_CHECK(std::isfinite(sublat) && std::isfinite(sublon) && std::isfinite(E.SATPOS[0]) &&
                   std::isfinite(E.QCONST) && std::isfinite(E.YAWANG),
               "a created model that is not finite: %a %a", sublat, sublon);
  }
  const geonav_instcomm C0 = C;
  const geonav_elcomm E0 = E;
  for (int p = in.take<std::uint8_t>() % 8; p > 0; --p)
    patch_blocks(in, C, E);

  const std::uint64_t N = in.take<std::uint64_t>();
  const std::uint64_t NLINES = in.take<std::uint64_t>();
  const std::uint64_t NPIXELS = in.take<std::uint64_t>();
  const std::int32_t INSTR = in.pick(INSTR_CHOICES);
  const std::int32_t IFLIP = in.pick(IFLIP_CHOICES);
  const std::uint8_t flags = in.take<std::uint8_t>();

  if (created.m) {
    check_model_points(created.m);
    Bytes rest = in;
    check_bulk(created.m, rest, N, NLINES, NPIXELS, INSTR, IFLIP, flags);
  }

  // The patched blocks as a model and as the process-wide blocks.
  ModelHandle patched(geonav_model_of_blocks(&C, &E));
  FUZZ_CHECK(patched.m != nullptr, "geonav_model_of_blocks failed");
  check_model_points(patched.m);
  {
    Bytes rest = in;
    check_bulk(patched.m, rest, N, NLINES, NPIXELS, INSTR, IFLIP, flags);
  }
  geonav_set_instcomm(&C);
  geonav_set_elcomm(&E);
  check_classic_points();
  check_bulk(nullptr, in, N, NLINES, NPIXELS, INSTR, IFLIP, flags);

  // No model call wrote to the blocks it was made from.
  geonav_instcomm C1;
  geonav_elcomm E1;
  geonav_model_blocks(base, &C1, &E1);
  check_same("the base model's scan constants", &C1, &C0, sizeof C0);
  check_same("the base model's earth-location model", &E1, &E0,
             offsetof(geonav_elcomm, ROLLMIS) + sizeof E0.ROLLMIS);
  return 0;
}
