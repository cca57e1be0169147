/* The C interface from a C program, linked against the shared library: the
 * arguments reach the routines in their order, the blocks read back with the
 * library's layout, and the bulk calls agree with the per-point calls. */
#include "geonav_c.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Runs the C interface through one long main whose later sections rest on the earlier ones. The
   scan constants and the model are first put into shared blocks that the plain calls read;
   per-point, bulk, grid and detector results are then checked on them. Model handles and timelines
   built from the same record and constants must reproduce those bits, and record files must
   survive a round trip. The order matters: constants a are restored after the trial set b, the
   driver's record is loaded before the conversions, and the blocks are altered only at the end. A
   failed check is printed and counted, and the run goes on. */
static int failures = 0;

/* The do-while makes the macro one statement, so it can stand as the unbraced body of an if, as in
   the round-trip check below. */
#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      ++failures;                                                                                  \
    }                                                                                              \
  } while (0)

/* Copies the bytes because reading a float through an integer pointer would break the aliasing
   rules. Equal bits ask more than ==: 0.0f and -0.0f differ, while a NaN matches a NaN of the same
   bits. */
static uint32_t float_bits(float x) {
  uint32_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

/* The driver's orbit-and-attitude record. */
static void driver_record(uint32_t rec[GEONAV_OA_WORDS]) {
  /* Row b gives the first three words of series block b; the two tables after it fill the four
     groups that end each block. */
  static const float series_first[5][3] = {{0.0005f, 100.0f, 0.002f},
                                           {0.0005f, 100.0f, 0.002f},
                                           {0.0005f, 100.0f, 0.001f},
                                           {-5e-5f, 10.0f, 0.001f},
                                           {-5e-5f, 10.0f, 0.001f}};
  static const int32_t group_ints[4][2] = {{2, 2}, {2, 3}, {3, 2}, {3, 3}};
  static const float group_amp[4] = {1e-5f, -1e-5f, 1e-5f, -1e-5f};
  /* Words not set below stay zero. */
  memset(rec, 0, GEONAV_OA_WORDS * sizeof rec[0]);
/* n counts words from 1, so word n is rec[n - 1]. Floats go in as their bit patterns and integers
   as 32-bit two's complement, since the record is an array of plain words. */
#define SETF(n, v) (rec[(n)-1] = float_bits(v))
#define SETI(n, v) (rec[(n)-1] = (uint32_t)(int32_t)(v))
  SETF(5, -1.747405f);
  SETF(6, 84.06604f);
  SETF(7, -0.034368493f);
  SETF(8, -0.006102979f);
  /* These two use the array index directly and so are words 12 and 13. */
  rec[11] = 0x19890320u;
  rec[12] = 0x62934567u;
  SETF(15, 0.0003f);
  SETF(16, -0.0003f);
  SETF(17, -0.0002f);
  for (int n = 18; n <= 59; ++n)
    SETF(n, 0.0002f);
  SETF(60, 0.004363f);
  /* Five blocks of 55 words start at words 62, 117, 172, 227 and 282. In each, the count 15 at K +
     3 is followed by 30 words, and the count 4 at K + 34 by four groups of five. The last group
     starts at K + 50 and ends at K + 54, so the blocks neither overlap nor leave a gap: the first
     ends at word 116. */
  for (int b = 0; b < 5; ++b) {
    const int K = 62 + 55 * b;
    SETF(K, series_first[b][0]);
    SETF(K + 1, series_first[b][1]);
    SETF(K + 2, series_first[b][2]);
    SETI(K + 3, 15);
    for (int n = K + 4; n <= K + 33; ++n)
      SETF(n, 5e-6f);
    SETI(K + 34, 4);
    for (int j = 0; j < 4; ++j) {
      const int g = K + 35 + 5 * j;
      SETI(g, group_ints[j][0]);
      SETI(g + 1, group_ints[j][1]);
      SETF(g + 2, group_amp[j]);
      SETF(g + 3, 0.0f);
      SETF(g + 4, 0.01f);
    }
  }
#undef SETF
#undef SETI
}

static size_t progress_calls = 0, progress_last = 0, progress_total = 0;
/* Setting the int behind user shows that the caller's pointer comes through unchanged; done and
   total are kept for the check after the bulk call. */
static void on_progress(size_t done, size_t total, void *user) {
  ++progress_calls;
  progress_last = done;
  progress_total = total;
  *(int *)user = 1;
}

int main(void) {
  /* Trace lines go nowhere. */
  const int devnull = open("/dev/null", O_WRONLY);
  /* The descriptor stays this program's own: it is kept open until geonav_report_close has run at
     the end and is closed here. */
  geonav_report_open(devnull);

  /* Scan constants: the counts arrive in their order. */
  const int32_t a[8] = {4, 3068, 2, 3068, 4, 1402, 2, 1402};
  geonav_setcons(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7]);
  const int32_t b[8] = {3, 100, 1, 200, 5, 300, 3, 400};
  /* The increments 100, 200, 300 and 400 all differ, whereas a repeats 3068 and 1402, so
     increments passed in the wrong order would show in the references below. */
  geonav_setcons(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
  geonav_instcomm ic;
  geonav_get_instcomm(&ic);
  CHECK(ic.INCCYC[0] == 6136 && ic.INCCYC[1] == 2805);
  /* A reference is cycles times increments per cycle plus increments, times the angle of one
     increment: 6136 * 3 + 100 = 18508 here and 6136 * 1 + 200 = 6336 for east-west. The product is
     formed in long double and rounded to float once; rounding in between could miss the exact
     equality. */
  CHECK(ic.NSREF[0] == (float)((long double)(6136 * 3 + 100) * ic.NSINC[0]));
  CHECK(ic.EWREF[0] == (float)((long double)(6136 * 1 + 200) * ic.EWINC[0]));
  /* North-south of instrument 2 is mirrored about its centre: twice NSCTR less the angle of 2805 *
     5 + 300 = 14325 increments. */
  CHECK(ic.NSREF[1] ==
        (float)(2 * (long double)ic.NSCTR[1] - (long double)(2805 * 5 + 300) * ic.NSINC[1]));
  CHECK(ic.EWREF[1] == (float)((long double)(2805 * 3 + 400) * ic.EWINC[1]));
  /* Puts the working constants back. Everything from here on, including the model handles created
     with a, relies on them, and ic is read again to match. */
  geonav_setcons(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7]);
  geonav_get_instcomm(&ic);

  /* Line/pixel conversion at the origins. */
  const int32_t one = 1, two = 2;
  const float line0 = 4.5f, pixel0 = 1.0f;
  CHECK(geonav_evln(&one, &line0) == ic.NSREF[0]);
  CHECK(geonav_scpx(&two, &pixel0) == -ic.EWREF[1]);
  const float ns = ic.NSREF[0], ew = -ic.EWREF[0];
  float line = 0.0f, pixel = 0.0f;
  geonav_evsc2lpf(&one, &ns, &ew, &line, &pixel);
  CHECK(line == 4.5f && pixel == 1.0f);

  /* A series block with only its mean. */
  uint32_t rec[GEONAV_OA_WORDS];
  memset(rec, 0, sizeof rec);
  /* Word 64, the third of the block that starts at word 62. With all else zero, the result has to
     be this value whatever the angle and the time are, and 0.125 is exact in binary. */
  rec[62 + 2 - 1] = float_bits(0.125f);
  const int32_t kblock = 62;
  const float attang = 0.3f, exptim = 5.0f;
  CHECK(geonav_gatt(&kblock, rec, &attang, &exptim) == 0.125f);

  /* No rotation leaves the orbit matrix as it is, element for element. */
  const double orbmat[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double outmat[9] = {0};
  const float zero = 0.0f;
  /* The nine elements all differ, so a transposed result would show: the second would be 4 instead
     of 2. */
  geonav_inst2er(&zero, &zero, &zero, orbmat, outmat);
  CHECK(memcmp(orbmat, outmat, sizeof outmat) == 0);

  /* The driver's model; the block reads back what LMODEL wrote. */
  driver_record(rec);
  const double EPOCH = 20557830.0, T = EPOCH + 20.0;
  const int32_t imc = 1;
  float sublat = 0.0f, sublon = 0.0f;
  geonav_lmodel(&T, &EPOCH, rec, &imc, &sublat, &sublon);
  geonav_elcomm el;
  geonav_get_elcomm(&el);
  /* Wide limits: the longitude should stay near word 5 of the record, -1.747405, and the latitude
     near zero. */
  CHECK(fabs(sublon - -1.7474f) < 0.01 && fabs(sublat) < 0.05);
  CHECK(el.ROLLMIS != 0.0f && el.PITCHMIS != 0.0f);
  /* Works QCONST out again from the SATPOS read back, so a C struct whose members sit at other
     offsets than the library's would fail here. */
  CHECK(fabs(el.QCONST - (el.SATPOS[0] * el.SATPOS[0] + el.SATPOS[1] * el.SATPOS[1] +
                          1.0067396f * el.SATPOS[2] * el.SATPOS[2] - 1)) < 1e-9);

  /* Per-point calls against the bulk calls, both ways, both instruments. */
  for (int32_t instr = 1; instr <= 2; ++instr) {
    enum { N = 40 };
    float LINE[N], PIXEL[N], LAT[N], LON[N], LINE2[N], PIXEL2[N];
    int32_t ISTAT[N], ISTAT2[N];
    float lmid, pmid;
    const float z = 0.0f;
    /* Zero angles give the line and pixel of the centre, where the diagonal starts. */
    geonav_evsc2lpf(&instr, &z, &z, &lmid, &pmid);
    /* The last point, i = 39, lies at 1 + 39/30 = 2.3 times the centre's line and pixel. */
    for (int i = 0; i < N; ++i) {
      /* A diagonal from the earth's centre out into space. */
      LINE[i] = lmid + (float)i * (lmid / 30.0f);
      PIXEL[i] = pmid + (float)i * (pmid / 30.0f);
    }
    /* Each instrument gets another flip, so both signs are exercised. */
    const int32_t iflip = instr == 1 ? 1 : -1;
    int called = 0;
    CHECK(geonav_bulk_lp_to_ll(instr, iflip, N, LINE, PIXEL, LAT, LON, ISTAT, 2, on_progress,
                               &called) == GEONAV_BULK_OK);
    /* All 40 points count as one unit of progress, 1 of 1. called starts at 0 for each instrument,
       since the static counters still hold the values of the pass before. */
    CHECK(called && progress_last == 1 && progress_total == 1);
    int on = 0;
    for (int i = 0; i < N; ++i) {
      const float nsang = geonav_evln(&instr, &LINE[i]);
      const float ewang = geonav_scpx(&instr, &PIXEL[i]);
      float lat, lon;
      int32_t istat;
      geonav_lpoint(&instr, &iflip, &nsang, &ewang, &lat, &lon, &istat);
      /* Points off the earth are compared too, so the bulk call must fill them with the same bits
         as geonav_lpoint. */
      CHECK(float_bits(lat) == float_bits(LAT[i]) && float_bits(lon) == float_bits(LON[i]));
      CHECK(istat == ISTAT[i]);
      on += istat == 0;
    }
    /* The diagonal must have points on the earth and points off it; otherwise one of the two cases
       would go untested. */
    CHECK(on > 0 && on < N);
    /* Feeds the results straight back, those of missed points included, this time without a
       progress callback. */
    CHECK(geonav_bulk_ll_to_lp(instr, iflip, N, LAT, LON, LINE2, PIXEL2, ISTAT2, 0, NULL, NULL) ==
          GEONAV_BULK_OK);
    for (int i = 0; i < N; ++i) {
      float nsang, ewang, g, l = -1.0f, p = -1.0f;
      int32_t istat;
      geonav_gpoint_silent(&instr, &iflip, &LAT[i], &LON[i], &nsang, &ewang, &istat, &g);
      /* For a point that is not seen there is no line or pixel to work out: the bulk call is
         expected to put the value geonav_gpoint_silent leaves in nsang into both outputs. */
      if (istat == 0)
        geonav_evsc2lpf(&instr, &nsang, &ewang, &l, &p);
      else
        l = p = nsang;
      CHECK(istat == ISTAT2[i]);
      CHECK(float_bits(l) == float_bits(LINE2[i]) && float_bits(p) == float_bits(PIXEL2[i]));
      /* Only points that hit the earth can return to their start; a tolerance of one line and one
         pixel allows for float rounding. */
      if (ISTAT[i] == 0)
        CHECK(istat == 0 && fabsf(LINE2[i] - LINE[i]) < 1.0f && fabsf(PIXEL2[i] - PIXEL[i]) < 1.0f);
    }
    /* The traced GPOINT gives the silent one's angles. */
    float nsang = 0.0f, ewang = 0.0f, nsang2, ewang2, g;
    int32_t istat = 0, istat2;
    /* Point 0 is the centre of the diagonal, so both calls must see it, with g not above zero. */
    geonav_gpoint(&instr, &iflip, &LAT[0], &LON[0], &nsang, &ewang, &istat);
    geonav_gpoint_silent(&instr, &iflip, &LAT[0], &LON[0], &nsang2, &ewang2, &istat2, &g);
    CHECK(istat == 0 && istat2 == 0 && nsang == nsang2 && ewang == ewang2 && g <= 0.0f);

    /* Grid: line l, pixel p at l * NPIXELS + p. */
    float glat[3 * 2], glon[3 * 2];
    int32_t gstat[3 * 2];
    /* Three lines by two pixels: unequal counts make exchanged dimensions visible. */
    CHECK(geonav_bulk_grid_lp_to_ll(instr, iflip, 3, LINE, 2, PIXEL, glat, glon, gstat, 1, NULL,
                                    NULL) == GEONAV_BULK_OK);
    for (int l = 0; l < 3; ++l)
      for (int p = 0; p < 2; ++p) {
        const float nsang3 = geonav_evln(&instr, &LINE[l]);
        const float ewang3 = geonav_scpx(&instr, &PIXEL[p]);
        float lat, lon;
        int32_t st;
        geonav_lpoint(&instr, &iflip, &nsang3, &ewang3, &lat, &lon, &st);
        CHECK(float_bits(lat) == float_bits(glat[l * 2 + p]) &&
              float_bits(lon) == float_bits(glon[l * 2 + p]) && st == gstat[l * 2 + p]);
      }
  }

  /* Bulk argument errors. */
  float out[1];
  int32_t st[1];
  /* Instruments are 1 and 2. The call after this one is in order but for a single null array, so
     each error code can have only one cause. */
  CHECK(geonav_bulk_lp_to_ll(3, 1, 1, out, out, out, out, st, 1, NULL, NULL) ==
        GEONAV_BULK_BAD_INSTRUMENT);
  CHECK(geonav_bulk_ll_to_lp(1, 1, 1, NULL, out, out, out, st, 1, NULL, NULL) ==
        GEONAV_BULK_NULL_ARRAY);

  /* Detectors: DETLL is column by column, latitudes first, and the four
   * detectors lie within a few kilometres. */
  const int32_t icx = 1, incx = 2715, icy = 5, incy = 2580;
  const float svx = -2.1e-5f, svy = 1.4e-5f;
  const float doff[8] = {2.8e-5f, 5.6e-5f, -2.8e-5f, -5.6e-5f, 8.4e-5f, 1.12e-4f, 1.4e-5f, 4.2e-5f};
  float detll[8];
  geonav_sndeloc(&one, &icx, &incx, &icy, &incy, &svx, &svy, doff, detll);
  /* Radians: 1.6 and 3.2 lie just above pi/2 and pi, the largest latitude and longitude. */
  for (int i = 0; i < 4; ++i) {
    CHECK(fabsf(detll[i] - detll[0]) < 2e-2f);
    CHECK(fabsf(detll[4 + i] - detll[4]) < 2e-2f);
    CHECK(fabsf(detll[i]) < 1.6f && fabsf(detll[4 + i]) < 3.2f);
  }
  /* Latitude and longitude must lie well apart, or the closeness checks above would also pass with
     the two interleaved in detll. */
  CHECK(fabsf(detll[0] - detll[4]) > 0.1f);

  /* A model handle gives the routines' results on the blocks of the same
   * contents, per point and in bulk, and writes no trace line. */
  {
    char err[256] = "";
    geonav_model *m = geonav_model_create(rec, T, EPOCH, imc, a, err, sizeof err);
    CHECK(m != NULL && err[0] == '\0');
    /* m is built from the record and constants, c is taken from the current blocks. Both must hold
       the same model, which needs the blocks as geonav_setcons and geonav_lmodel left them. */
    geonav_model *c = geonav_model_capture();
    geonav_instcomm mi, ci;
    geonav_elcomm me, ce;
    geonav_model_blocks(m, &mi, &me);
    geonav_model_blocks(c, &ci, &ce);
    CHECK(memcmp(&mi, &ci, sizeof mi) == 0);
    CHECK(memcmp(me.SATPOS, ce.SATPOS, sizeof me.SATPOS) == 0 &&
          memcmp(me.INSTMAT, ce.INSTMAT, sizeof me.INSTMAT) == 0 && me.QCONST == ce.QCONST);
    float msublat, msublon;
    geonav_model_subsatellite(m, &msublat, &msublon);
    CHECK(float_bits(msublat) == float_bits(sublat) && float_bits(msublon) == float_bits(sublon));
    for (int32_t instr = 1; instr <= 2; ++instr) {
      enum { N = 30 };
      float LINE[N], PIXEL[N], LAT[N], LON[N];
      int32_t ISTAT[N];
      float lmid, pmid;
      geonav_model_evsc2lpf(m, instr, 0.0f, 0.0f, &lmid, &pmid);
      /* This diagonal runs the other way in pixels: at i = 29 the line is 2.16 times the centre's
         and the pixel -0.16 times. */
      for (int i = 0; i < N; ++i) {
        LINE[i] = lmid + (float)i * (lmid / 25.0f);
        PIXEL[i] = pmid - (float)i * (pmid / 25.0f);
      }
      /* Two threads and no progress callback. Inside this loop the name hides the integer two
         declared above. */
      const geonav_bulk_options two = {2, NULL, NULL, 0};
      CHECK(geonav_model_bulk_lp_to_ll(m, instr, -1, N, LINE, PIXEL, LAT, LON, ISTAT, &two) ==
            GEONAV_BULK_OK);
      for (int i = 0; i < N; ++i) {
        const int32_t iflip = -1;
        const float nsang = geonav_evln(&instr, &LINE[i]);
        const float ewang = geonav_scpx(&instr, &PIXEL[i]);
        CHECK(float_bits(geonav_model_evln(m, instr, LINE[i])) == float_bits(nsang));
        CHECK(float_bits(geonav_model_scpx(m, instr, PIXEL[i])) == float_bits(ewang));
        float lat, lon, mlat, mlon;
        int32_t istat, mistat;
        geonav_lpoint(&instr, &iflip, &nsang, &ewang, &lat, &lon, &istat);
        geonav_model_lpoint(m, instr, iflip, nsang, ewang, &mlat, &mlon, &mistat);
        CHECK(float_bits(lat) == float_bits(mlat) && float_bits(lon) == float_bits(mlon) &&
              istat == mistat);
        CHECK(float_bits(lat) == float_bits(LAT[i]) && float_bits(lon) == float_bits(LON[i]) &&
              istat == ISTAT[i]);
        float ns1, ew1, g1, ns2, ew2, g2, l, p;
        int32_t s1, s2, s3;
        /* Takes whatever geonav_lpoint gave, also for points off the earth, so both versions must
           agree on unseen points as well, down to g. */
        geonav_gpoint_silent(&instr, &iflip, &lat, &lon, &ns1, &ew1, &s1, &g1);
        geonav_model_gpoint(m, instr, iflip, lat, lon, &ns2, &ew2, &s2, &g2);
        CHECK(float_bits(ns1) == float_bits(ns2) && float_bits(ew1) == float_bits(ew2) &&
              s1 == s2 && float_bits(g1) == float_bits(g2));
        geonav_model_ll_to_lp(m, instr, iflip, lat, lon, &l, &p, &s3);
        /* Only the status is compared here, not l and p. */
        CHECK(s3 == s1);
      }
    }
    float mdetll[8], cdetll[8];
    geonav_sndeloc(&one, &icx, &incx, &icy, &incy, &svx, &svy, doff, cdetll);
    geonav_model_sndeloc(m, 1, icx, incx, icy, incy, svx, svy, doff, mdetll);
    CHECK(memcmp(mdetll, cdetll, sizeof mdetll) == 0);
    /* Null options are accepted, so the instrument is what gets refused. */
    CHECK(geonav_model_bulk_lp_to_ll(m, 3, 1, 1, out, out, out, out, st, NULL) ==
          GEONAV_BULK_BAD_INSTRUMENT);
    /* The largest size_t with null arrays must give the size error, so the count has to be judged
       before the arrays. */
    CHECK(geonav_model_bulk_lp_to_ll(m, 1, 1, (size_t)-1, NULL, NULL, NULL, NULL, NULL, NULL) ==
          GEONAV_BULK_TOO_LARGE);
    geonav_model_free(c);
    geonav_model_free(m);

    /* A model that is not finite for its time is refused with the time named. */
    m = geonav_model_create(rec, 1e308, EPOCH, imc, a, err, sizeof err);
    /* 1e308 is itself a finite double; it is the model worked out for it that is not. */
    CHECK(m == NULL && strstr(err, "time 1e+308") != NULL);
    /* A message cut to the caller's buffer stays terminated. */
    char tiny[8];
    CHECK(geonav_model_create(rec, 1e308, EPOCH, imc, a, tiny, sizeof tiny) == NULL);
    /* Eight bytes hold seven characters and the terminator. */
    CHECK(strlen(tiny) == 7);
  }

  /* A timeline: each line with the model of its swath's time, bit for bit;
   * back to the swath it came from; its errors with the swath named. */
  {
    char err[256] = "";
    const double first[2] = {6000.0, 9000.0}, times[2] = {T - 10.0, T + 10.0};
    geonav_timeline *t =
        geonav_timeline_create(rec, 1, 2, first, times, 12000.0, EPOCH, 1, a, 2, err, sizeof err);
    CHECK(t != NULL && err[0] == '\0');
    CHECK(geonav_timeline_swaths(t) == 2 && geonav_timeline_instrument(t) == 1);
    /* A swath includes its first line but not its end: 9000 already belongs to swath 1, and 12000
       to none, which gives -1. As a float, 8999.999 is still below 9000. */
    CHECK(geonav_timeline_swath_of(t, 8999.999f) == 0 &&
          geonav_timeline_swath_of(t, 9000.0f) == 1 && geonav_timeline_swath_of(t, 12000.0f) == -1);
    /* Swaths count from 0, so 2 is one past the last and gives NaN. */
    CHECK(geonav_timeline_time(t, 1) == T + 10.0 && isnan(geonav_timeline_time(t, 2)));
    /* One ordinary model for each swath's time serves as the reference for the timeline. */
    geonav_model *m0 = geonav_model_create(rec, T - 10.0, EPOCH, 1, a, err, sizeof err);
    geonav_model *m1 = geonav_model_create(rec, T + 10.0, EPOCH, 1, a, err, sizeof err);
    enum { N = 4 };
    /* The first two lines lie in swath 0 and the last two in swath 1, with 9000 exactly on the
       boundary; hence the i < 2 choices below. */
    const float LINE[N] = {6500.0f, 8999.5f, 9000.0f, 11000.25f};
    const float PIXEL[N] = {10000.0f, 10100.0f, 10200.0f, 10300.0f};
    float LAT[N], LON[N], L[N], P[N];
    int32_t ISTAT[N], S[N];
    int64_t SWATH[N];
    size_t evaluations = 0;
    CHECK(geonav_timeline_bulk_lp_to_ll(t, 1, 1, N, LINE, PIXEL, LAT, LON, ISTAT, NULL) ==
          GEONAV_BULK_OK);
    for (int i = 0; i < N; ++i) {
      float lat, lon;
      int32_t istat;
      geonav_model_lp_to_ll(i < 2 ? m0 : m1, 1, 1, LINE[i], PIXEL[i], &lat, &lon, &istat);
      CHECK(istat == 0 && ISTAT[i] == 0);
      CHECK(float_bits(lat) == float_bits(LAT[i]) && float_bits(lon) == float_bits(LON[i]));
    }
    CHECK(geonav_timeline_bulk_ll_to_lp(t, 1, 1, N, LAT, LON, L, P, S, SWATH, &evaluations, NULL) ==
          GEONAV_BULK_OK);
    /* Each point takes at least one evaluation of a model. */
    CHECK(evaluations >= N);
    for (int i = 0; i < N; i += 3) {
      CHECK(S[i] == GEONAV_TIMELINE_SEEN && SWATH[i] == (i < 2 ? 0 : 1));
      float l, p;
      int32_t istat;
      int64_t swath;
      geonav_timeline_ll_to_lp(t, 1, 1, LAT[i], LON[i], &l, &p, &istat, &swath);
      CHECK(float_bits(l) == float_bits(L[i]) && istat == S[i] && swath == SWATH[i]);
      geonav_model_ll_to_lp(i < 2 ? m0 : m1, 1, 1, LAT[i], LON[i], &l, &p, &istat);
      CHECK(float_bits(l) == float_bits(L[i]) && float_bits(p) == float_bits(P[i]));
    }
    /* The timeline was made for instrument 1, so 2 is refused although it is a valid instrument
       elsewhere. */
    CHECK(geonav_timeline_bulk_lp_to_ll(t, 2, 1, N, LINE, PIXEL, LAT, LON, ISTAT, NULL) ==
          GEONAV_BULK_BAD_INSTRUMENT);
    /* Here the 2 after the handle is a swath, one past the last. */
    CHECK(geonav_timeline_bulk_scan_to_ll(t, 2, 1, 1, N, LINE, PIXEL, LAT, LON, ISTAT, NULL) ==
          GEONAV_BULK_BAD_SWATH);
    geonav_model_free(m0);
    geonav_model_free(m1);
    geonav_timeline_free(t);

    const double unsorted[2] = {9000.0, 6000.0};
    /* Messages count swaths from 1: the one that starts at 6000 has index 1 and is named swath 2. */
    CHECK(geonav_timeline_create(rec, 1, 2, unsorted, times, 12000.0, EPOCH, 1, a, 0, err,
                                 sizeof err) == NULL &&
          strstr(err, "swath 2: its first line 6000 is not after") != NULL);
    t = geonav_timeline_create_constant_rate(rec, 1, T, 8, 0.013, 1.0, 100, EPOCH, 1, a, 0, err,
                                             sizeof err);
    CHECK(t != NULL && geonav_timeline_swaths(t) == 100 &&
          geonav_timeline_first_line(t, 99) == 793.0);
    geonav_timeline_free(t);
    CHECK(geonav_timeline_read("/nonexistent/t.txt", rec, EPOCH, 1, a, 0, err, sizeof err) ==
              NULL &&
          strstr(err, "/nonexistent/t.txt: cannot open") != NULL);
  }

  /* Records: the sample, checks with the word named, files read and written. */
  {
    char err[256];
    uint32_t sample[GEONAV_OA_WORDS], back[GEONAV_OA_WORDS];
    geonav_sample_record(sample);
    /* rec still holds what driver_record built, so the library's sample must match it word for
       word. */
    CHECK(memcmp(sample, rec, sizeof sample) == 0);
    CHECK(geonav_check_record(sample, err, sizeof err) == GEONAV_OK);
    uint32_t bad[GEONAV_OA_WORDS];
    memcpy(bad, sample, sizeof bad);
    /* Index 4 is word 5, and the pattern is a NaN, which the check has to refuse by word number
       and name. */
    bad[4] = 0x7fc00000u;
    CHECK(geonav_check_record(bad, err, sizeof err) == GEONAV_ERROR &&
          strstr(err, "word 5 (reference longitude)") != NULL);
    /* The whole text is compared, including the system's reason for the failed open. */
    CHECK(geonav_read_record("/nonexistent/r.rec", GEONAV_FORMAT_AUTO, GEONAV_ORDER_AUTO, back, err,
                             sizeof err) == GEONAV_ERROR &&
          strcmp(err, "/nonexistent/r.rec: cannot open: No such file or directory") == 0);
    CHECK(geonav_read_record("r", 7, GEONAV_ORDER_AUTO, back, err, sizeof err) == GEONAV_ERROR &&
          strstr(err, "record format 7") != NULL);
    /* mkstemp writes the final name over the X's, so path has to be an array and not a pointer to
       a literal. */
    char path[] = "/tmp/geonav-capi-XXXXXX";
    const int fd = mkstemp(path);
    CHECK(fd >= 0);
    close(fd);
    CHECK(geonav_write_record(path, sample, GEONAV_FORMAT_BINARY, GEONAV_ORDER_BIG, err,
                              sizeof err) == GEONAV_OK);
    /* With both settings on auto, the reader must find out for itself that the file is binary and
       big-endian. */
    CHECK(geonav_read_record(path, GEONAV_FORMAT_AUTO, GEONAV_ORDER_AUTO, back, err, sizeof err) ==
          GEONAV_OK);
    CHECK(memcmp(back, sample, sizeof back) == 0);
    /* What the reader refuses is not written, and the file stays. */
    CHECK(geonav_write_record(path, bad, GEONAV_FORMAT_TEXT, GEONAV_ORDER_NATIVE, err,
                              sizeof err) == GEONAV_ERROR &&
          strstr(err, "word 5 (reference longitude)") != NULL);
    /* Reading the sample back shows that the refusal came before the file was touched. */
    CHECK(geonav_read_record(path, GEONAV_FORMAT_BINARY, GEONAV_ORDER_BIG, back, err, sizeof err) ==
          GEONAV_OK);
    CHECK(memcmp(back, sample, sizeof back) == 0);
    unlink(path);
  }

  /* A block written from C is the one the routines read. */
  geonav_elcomm moved = el;
  /* Alters one element of the block last read back from geonav_lmodel. This comes after all
     conversions because the plain calls would use the moved position from here on. */
  moved.SATPOS[2] = 0.5;
  geonav_set_elcomm(&moved);
  geonav_get_elcomm(&el);
  CHECK(el.SATPOS[2] == 0.5);
  geonav_instcomm ic2 = ic;
  ic2.EWREF[0] = 0.0f;
  geonav_set_instcomm(&ic2);
  /* Pixel 1 lies at minus the east-west reference, so a zero reference gives a zero angle; == also
     accepts -0. */
  CHECK(geonav_scpx(&one, &pixel0) == 0.0f);

  /* The report is closed before the descriptor it writes to. */
  geonav_report_close();
  close(devnull);
  if (failures)
    fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
