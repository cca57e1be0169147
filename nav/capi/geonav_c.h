/* geonav C interface: the navigation routines, the two state blocks and the
 * bulk calls, for C, Fortran (bind(c)) and Python (ctypes) callers.
 *
 * Each routine keeps its argument order; every by-reference argument becomes a
 * pointer, so a Fortran interface declares the arguments without VALUE.
 * Widths: int32_t for integers, float for singles, double for doubles.
 * Arrays are stored column by column, as the routines index them:
 *   ORBMAT, OUTMAT  double[9], element (i,j) at [(j-1)*3 + (i-1)]
 *   DOFF, DETLL     float[8], element (I,J) at [(J-1)*4 + (I-1)]
 *   rec             the orbit-and-attitude record, 336 words of 32 bits in
 *                   native byte order (singles and integers by their bits)
 * Angles are radians, times minutes. Statuses are 0 on success and 1 on
 * failure, with the routines' failure values (999999.0 for LPOINT, 99999.0
 * for GPOINT). INSTR is 1 or 2: another value gives NaN from EVLN and SCPX,
 * and status 1 with the failure values from LPOINT and GPOINT.
 *
 * The state blocks are process-wide: SETCONS writes INSTCOMM, LMODEL writes
 * ELCOMM, and every other routine reads them. Call SETCONS before any
 * conversion and LMODEL before GPOINT, LPOINT and SNDELOC. No routine is safe
 * to call while another thread runs SETCONS or LMODEL. The model calls
 * (geonav_model_*) need neither: a model carries its own blocks.
 *
 * Trace lines: geonav_lmodel (one) and geonav_gpoint (two per call) write to
 * the report stream; no other call writes anything.
 */
#ifndef GEONAV_GEONAV_C_H
#define GEONAV_GEONAV_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Words of the orbit-and-attitude record. */
#define GEONAV_OA_WORDS 336

/* ---- State blocks ------------------------------------------------------ */

/* The scan constants of both instruments; element [0] is instrument 1. */
typedef struct geonav_instcomm {
  int32_t INCCYC[2];
  float NSREF[2];
  float EWREF[2];
  float NSINC[2];
  float EWINC[2];
  float NSLINE[2];
  float EWPIXL[2];
  float EWCTR[2];
  float NSCTR[2];
} geonav_instcomm;

/* The earth-location model of the latest LMODEL call. */
typedef struct geonav_elcomm {
  double SATPOS[3];
  double INSTMAT[9]; /* column by column */
  double QCONST;
  float PITCHANG;
  float ROLLANG;
  float YAWANG;
  float PITCHMIS;
  float ROLLMIS;
} geonav_elcomm;

/* Copy a block out of, or into, the library's process-wide state. */
void geonav_get_instcomm(geonav_instcomm *out);
void geonav_set_instcomm(const geonav_instcomm *in);
void geonav_get_elcomm(geonav_elcomm *out);
void geonav_set_elcomm(const geonav_elcomm *in);

/* ---- Scan constants and line/pixel conversion -------------------------- */

void geonav_setcons(const int32_t *ICY1, const int32_t *INCY1, const int32_t *ICX1,
                    const int32_t *INCX1, const int32_t *ICY2, const int32_t *INCY2,
                    const int32_t *ICX2, const int32_t *INCX2);
float geonav_evln(const int32_t *INSTR, const float *LINE);
float geonav_scpx(const int32_t *INSTR, const float *PIXEL);
void geonav_evsc2lpf(const int32_t *INSTR, const float *NSANG, const float *EWANG, float *LINE,
                     float *PIXEL);

/* ---- Orbit and attitude model ------------------------------------------ */

float geonav_gatt(const int32_t *KBLOCK, const uint32_t rec[GEONAV_OA_WORDS], const float *ATTANG,
                  const float *EXPTIM);
void geonav_inst2er(const float *ROLL, const float *PITCH, const float *YAW, const double ORBMAT[9],
                    double OUTMAT[9]);
/* Writes its trace line to the report stream (standard output). */
void geonav_lmodel(const double *T, const double *EPOCH, const uint32_t rec[GEONAV_OA_WORDS],
                   const int32_t *IMC, float *SUBLAT, float *SUBLON);

/* ---- Earth location ---------------------------------------------------- */

void geonav_lpoint(const int32_t *INSTR, const int32_t *IFLIP, const float *NSANG,
                   const float *EWANG, float *LAT, float *LON, int32_t *ISTAT);
/* Writes its two trace lines to the report stream (standard output). */
void geonav_gpoint(const int32_t *INSTR, const int32_t *IFLIP, const float *LAT, const float *LON,
                   float *NSANG, float *EWANG, int32_t *ISTAT);
/* GPOINT without its trace lines; G receives the visibility product. */
void geonav_gpoint_silent(const int32_t *INSTR, const int32_t *IFLIP, const float *LAT,
                          const float *LON, float *NSANG, float *EWANG, int32_t *ISTAT, float *G);
void geonav_sndeloc(const int32_t *IFLIP, const int32_t *ICX, const int32_t *INCX,
                    const int32_t *ICY, const int32_t *INCY, const float *SVX, const float *SVY,
                    const float DOFF[8], float DETLL[8]);

/* ---- Report stream ----------------------------------------------------- */

/* Start the report stream of the trace lines on a file descriptor (1 is
 * standard output), and write out anything still buffered. A failed write to
 * the report stream ends the process with status 2 and a diagnostic on
 * standard error. */
void geonav_report_open(int fd);
void geonav_report_close(void);

/* ---- Bulk navigation --------------------------------------------------- */

/* Results, bit for bit those of the per-point routines:
 *   line/pixel to lat/lon: EVLN and SCPX, then LPOINT (999999.0 and status 1
 *   when the line of sight misses the earth);
 *   lat/lon to line/pixel: GPOINT without trace, then EVSC2LPF (99999.0 and
 *   status 1 for a point on the far side of the earth).
 * threads: worker threads, 0 for one per core. progress, if not NULL, is
 * called after each completed row with the rows done and the total, one call
 * at a time, from the worker threads. A grid row is one line; point arrays
 * are cut into rows of GEONAV_BULK_ROW_POINTS points. SETCONS and LMODEL must
 * not run while a bulk call runs. In the point-array calls an output may be
 * the input array of the same points; no other overlap is allowed.
 * Return: GEONAV_BULK_OK, or an error code with nothing written. */
#define GEONAV_BULK_ROW_POINTS 1024
#define GEONAV_BULK_OK 0
#define GEONAV_BULK_BAD_INSTRUMENT 1 /* INSTR is neither 1 nor 2 */
#define GEONAV_BULK_NULL_ARRAY 2     /* a NULL array with a non-zero count */
#define GEONAV_BULK_TOO_LARGE 3      /* counts whose arrays cannot exist */

typedef void (*geonav_progress_fn)(size_t rows_done, size_t rows_total, void *user);

int geonav_bulk_lp_to_ll(int32_t INSTR, int32_t IFLIP, size_t N, const float *LINE,
                         const float *PIXEL, float *LAT, float *LON, int32_t *ISTAT,
                         unsigned threads, geonav_progress_fn progress, void *user);
/* Point (l, p) of the NLINES x NPIXELS grid is stored at l * NPIXELS + p. */
int geonav_bulk_grid_lp_to_ll(int32_t INSTR, int32_t IFLIP, size_t NLINES, const float *LINE,
                              size_t NPIXELS, const float *PIXEL, float *LAT, float *LON,
                              int32_t *ISTAT, unsigned threads, geonav_progress_fn progress,
                              void *user);
int geonav_bulk_ll_to_lp(int32_t INSTR, int32_t IFLIP, size_t N, const float *LAT, const float *LON,
                         float *LINE, float *PIXEL, int32_t *ISTAT, unsigned threads,
                         geonav_progress_fn progress, void *user);

/* ---- Records ----------------------------------------------------------
 *
 * Errors are returned, never printed: a call that fails returns
 * GEONAV_ERROR and, when err is not NULL, writes the message (naming the
 * file and the word or line at fault) into err, cut to errlen - 1 bytes and
 * NUL-terminated. None of these calls writes to standard output. */
#define GEONAV_OK 0
#define GEONAV_ERROR (-1)

#define GEONAV_FORMAT_AUTO 0
#define GEONAV_FORMAT_BINARY 1
#define GEONAV_FORMAT_TEXT 2

#define GEONAV_ORDER_AUTO 0 /* tell the byte order from the words themselves */
#define GEONAV_ORDER_NATIVE 1
#define GEONAV_ORDER_BIG 2
#define GEONAV_ORDER_LITTLE 3

/* Reads and checks the record in file path into rec. */
int geonav_read_record(const char *path, int format, int order, uint32_t rec[GEONAV_OA_WORDS],
                       char *err, size_t errlen);
/* Checks a record in memory (series counts, finite real words). */
int geonav_check_record(const uint32_t rec[GEONAV_OA_WORDS], char *err, size_t errlen);
/* Writes rec to file path in the form (AUTO: text) and, for binary, the byte
 * order given; an existing file is replaced whole or not at all. A record
 * that geonav_check_record refuses is not written, with its message. */
int geonav_write_record(const char *path, const uint32_t rec[GEONAV_OA_WORDS], int format,
                        int order, char *err, size_t errlen);
/* The sample record (the test driver's built-in record). */
void geonav_sample_record(uint32_t rec[GEONAV_OA_WORDS]);

/* ---- The edge: a user's values as the routines take them ---------------
 *
 * The rules the tool and the Python package apply between a user's values and
 * the routines', so that a C caller applies the same ones. */

/* Degrees (double) to radians in a single, and radians (single) to degrees
 * in a double, each in extended precision and rounded once. */
float geonav_radians(double degrees);
double geonav_degrees(float radians);
/* A longitude in degrees reduced exactly to [-180, 180); NaN stays NaN. */
double geonav_reduce_longitude(double degrees);
/* A point in degrees as the routines take it: the latitude within -90 to 90,
 * the longitude within 1e6 in magnitude and reduced, both converted to
 * single radians into *LAT and *LON. NaN passes, as a missing point.
 * GEONAV_OK, or GEONAV_ERROR with the message (the tool's) in err and
 * nothing written. */
int geonav_latlon_radians(double lat, double lon, float *LAT, float *LON, char *err, size_t errlen);
/* The GEONAV_FORMAT_* of a record format's name ("auto", "binary", "text")
 * and the GEONAV_ORDER_* of a byte order's ("auto", "native", "big",
 * "little"), or -1; and the names of those values (NULL for another). */
int geonav_record_format_of(const char *name);
int geonav_byte_order_of(const char *name);
const char *geonav_record_format_name(int format);
const char *geonav_byte_order_name(int order);
/* The sample setting that goes with geonav_sample_record: the model time,
 * the epoch, the IMC setting and the scan reference. Any pointer may be
 * NULL. */
void geonav_sample_setting(double *T, double *EPOCH, int32_t *IMC, int32_t scan_reference[8]);

/* ---- Navigation models ------------------------------------------------
 *
 * A geonav_model holds the scan constants and the earth-location model of
 * one time, as SETCONS and LMODEL would leave them in the two blocks. It is
 * immutable: any number of threads may use one model, or several, at once.
 * No model call reads or writes the process-wide blocks (except
 * geonav_model_capture, which reads them) and none writes a trace line.
 * Results are bit for bit those of the routines on blocks of the same
 * contents, with the same statuses and failure values. Inputs are passed by
 * value, outputs through pointers; angles in radians, times in minutes. */
typedef struct geonav_model geonav_model;

/* The model of rec at time T: SETCONS with the eight reference counts
 * scan_reference (ICY1, INCY1, ICX1, INCX1, ICY2, INCY2, ICX2, INCX2), then
 * LMODEL. NULL, with the message in err, when the model is not finite for
 * that time or memory is short. */
geonav_model *geonav_model_create(const uint32_t rec[GEONAV_OA_WORDS], double T, double EPOCH,
                                  int32_t IMC, const int32_t scan_reference[8], char *err,
                                  size_t errlen);
/* A copy of the process-wide blocks as they are now, or of the blocks given.
 * NULL when memory is short. */
geonav_model *geonav_model_capture(void);
geonav_model *geonav_model_of_blocks(const geonav_instcomm *C, const geonav_elcomm *E);
void geonav_model_free(geonav_model *model);

/* The model's blocks, and its subsatellite point in radians (NaN for a
 * captured model). */
void geonav_model_blocks(const geonav_model *model, geonav_instcomm *C, geonav_elcomm *E);
void geonav_model_subsatellite(const geonav_model *model, float *SUBLAT, float *SUBLON);

float geonav_model_evln(const geonav_model *model, int32_t INSTR, float LINE);
float geonav_model_scpx(const geonav_model *model, int32_t INSTR, float PIXEL);
void geonav_model_evsc2lpf(const geonav_model *model, int32_t INSTR, float NSANG, float EWANG,
                           float *LINE, float *PIXEL);
void geonav_model_lpoint(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float NSANG,
                         float EWANG, float *LAT, float *LON, int32_t *ISTAT);
/* GPOINT without its trace lines; G receives the visibility product. */
void geonav_model_gpoint(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float LAT,
                         float LON, float *NSANG, float *EWANG, int32_t *ISTAT, float *G);
void geonav_model_sndeloc(const geonav_model *model, int32_t IFLIP, int32_t ICX, int32_t INCX,
                          int32_t ICY, int32_t INCY, float SVX, float SVY, const float DOFF[8],
                          float DETLL[8]);
/* The point chains of the bulk calls, for one point. */
void geonav_model_lp_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float LINE,
                           float PIXEL, float *LAT, float *LON, int32_t *ISTAT);
void geonav_model_ll_to_lp(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float LAT,
                           float LON, float *LINE, float *PIXEL, int32_t *ISTAT);

/* Bulk calls on a model. options may be NULL for the defaults (one thread
 * per core, no progress, fast evaluation where there is one). Return
 * GEONAV_BULK_OK or an error code with nothing written. */
typedef struct geonav_bulk_options {
  unsigned threads;            /* worker threads; 0: one per core */
  geonav_progress_fn progress; /* may be NULL */
  void *user;                  /* passed to progress unchanged */
  int exact;                   /* non-zero: every point through the exact routines only */
} geonav_bulk_options;

int geonav_model_bulk_lp_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                               const float *LINE, const float *PIXEL, float *LAT, float *LON,
                               int32_t *ISTAT, const geonav_bulk_options *options);
int geonav_model_bulk_grid_lp_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP,
                                    size_t NLINES, const float *LINE, size_t NPIXELS,
                                    const float *PIXEL, float *LAT, float *LON, int32_t *ISTAT,
                                    const geonav_bulk_options *options);
int geonav_model_bulk_ll_to_lp(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                               const float *LAT, const float *LON, float *LINE, float *PIXEL,
                               int32_t *ISTAT, const geonav_bulk_options *options);
int geonav_model_bulk_scan_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                                 const float *NSANG, const float *EWANG, float *LAT, float *LON,
                                 int32_t *ISTAT, const geonav_bulk_options *options);
int geonav_model_bulk_ll_to_scan(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                                 const float *LAT, const float *LON, float *NSANG, float *EWANG,
                                 int32_t *ISTAT, const geonav_bulk_options *options);
/* Position i: ICX[i] ... SVY[i], offsets DOFF[8i .. 8i+7] (NULL: all 0),
 * results DETLL[8i .. 8i+7], each 8 column by column as for SNDELOC. */
int geonav_model_bulk_detectors(const geonav_model *model, int32_t IFLIP, size_t N,
                                const int32_t *ICX, const int32_t *INCX, const int32_t *ICY,
                                const int32_t *INCY, const float *SVX, const float *SVY,
                                const float *DOFF, float *DETLL,
                                const geonav_bulk_options *options);

/* ---- Scan timelines ----------------------------------------------------
 *
 * A geonav_timeline holds a scan timeline of one instrument (the time at
 * which each image line was scanned, swath by swath) and the models of its
 * distinct times, built once. Swath k holds the lines L with
 * FIRST_LINE[k] <= L < FIRST_LINE[k + 1] (the last up to END_LINE); a line
 * that no swath holds is not navigated (999999.0 and status 1). Every
 * result is bit for bit that of geonav_model_create at the swath's time.
 * It is immutable: any number of threads may use one at once.
 *
 * Lat/lon -> line/pixel solves for the swath (the line depends on the time
 * and the time on the line); its statuses: */
#define GEONAV_BULK_BAD_SWATH 5      /* a swath index the timeline does not have */
#define GEONAV_TIMELINE_SEEN 0       /* one swath sees the point in its lines */
#define GEONAV_TIMELINE_NOT_SEEN 1   /* hidden, or outside the timeline; 99999.0 */
#define GEONAV_TIMELINE_SEEN_TWICE 2 /* two swaths see it; the earlier-scanned one's result */
#define GEONAV_TIMELINE_NO_SWATH 3   /* no swath sees it consistently; 99999.0 */
typedef struct geonav_timeline geonav_timeline;

/* A swath table of NSWATHS swaths (first lines increasing, finite times) of
 * instrument INSTR for rec; threads as in geonav_bulk_options for building
 * the models. NULL, with the message (naming the swath) in err, when the
 * table is refused, a model cannot be built or memory is short. */
geonav_timeline *geonav_timeline_create(const uint32_t rec[GEONAV_OA_WORDS], int32_t INSTR,
                                        size_t NSWATHS, const double *FIRST_LINE,
                                        const double *TIME, double END_LINE, double EPOCH,
                                        int32_t IMC, const int32_t scan_reference[8],
                                        unsigned threads, char *err, size_t errlen);
/* A constant-rate scan: NSWATHS swaths of LINES lines from line FIRST, the
 * first at time START, one every PERIOD minutes. */
geonav_timeline *geonav_timeline_create_constant_rate(const uint32_t rec[GEONAV_OA_WORDS],
                                                      int32_t INSTR, double START, int32_t LINES,
                                                      double PERIOD, double FIRST, size_t NSWATHS,
                                                      double EPOCH, int32_t IMC,
                                                      const int32_t scan_reference[8],
                                                      unsigned threads, char *err, size_t errlen);
/* The swath table in the timeline file path (its errors name file and line). */
geonav_timeline *geonav_timeline_read(const char *path, const uint32_t rec[GEONAV_OA_WORDS],
                                      double EPOCH, int32_t IMC, const int32_t scan_reference[8],
                                      unsigned threads, char *err, size_t errlen);
void geonav_timeline_free(geonav_timeline *timeline);

int32_t geonav_timeline_instrument(const geonav_timeline *timeline);
size_t geonav_timeline_swaths(const geonav_timeline *timeline);
/* The swath that holds LINE, or -1. */
int64_t geonav_timeline_swath_of(const geonav_timeline *timeline, float LINE);
/* First line and time of swath K (NaN for a K the timeline lacks). */
double geonav_timeline_first_line(const geonav_timeline *timeline, size_t K);
double geonav_timeline_time(const geonav_timeline *timeline, size_t K);

void geonav_timeline_lp_to_ll(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                              float LINE, float PIXEL, float *LAT, float *LON, int32_t *ISTAT);
/* SWATH (may be NULL) receives the swath whose model gave the line, or -1. */
void geonav_timeline_ll_to_lp(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                              float LAT, float LON, float *LINE, float *PIXEL, int32_t *ISTAT,
                              int64_t *SWATH);

/* Bulk calls on a timeline; INSTR must be the timeline's instrument. */
int geonav_timeline_bulk_lp_to_ll(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                                  size_t N, const float *LINE, const float *PIXEL, float *LAT,
                                  float *LON, int32_t *ISTAT, const geonav_bulk_options *options);
int geonav_timeline_bulk_grid_lp_to_ll(const geonav_timeline *timeline, int32_t INSTR,
                                       int32_t IFLIP, size_t NLINES, const float *LINE,
                                       size_t NPIXELS, const float *PIXEL, float *LAT, float *LON,
                                       int32_t *ISTAT, const geonav_bulk_options *options);
/* SWATH (may be NULL): the swath of each point, -1 where the line and pixel
 * are not valid. EVALUATIONS (may be NULL): the models evaluated in total. */
int geonav_timeline_bulk_ll_to_lp(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                                  size_t N, const float *LAT, const float *LON, float *LINE,
                                  float *PIXEL, int32_t *ISTAT, int64_t *SWATH, size_t *EVALUATIONS,
                                  const geonav_bulk_options *options);
/* Scan angles and detectors with the model of swath K. */
int geonav_timeline_bulk_scan_to_ll(const geonav_timeline *timeline, size_t K, int32_t INSTR,
                                    int32_t IFLIP, size_t N, const float *NSANG, const float *EWANG,
                                    float *LAT, float *LON, int32_t *ISTAT,
                                    const geonav_bulk_options *options);
int geonav_timeline_bulk_ll_to_scan(const geonav_timeline *timeline, size_t K, int32_t INSTR,
                                    int32_t IFLIP, size_t N, const float *LAT, const float *LON,
                                    float *NSANG, float *EWANG, int32_t *ISTAT,
                                    const geonav_bulk_options *options);
int geonav_timeline_bulk_detectors(const geonav_timeline *timeline, size_t K, int32_t IFLIP,
                                   size_t N, const int32_t *ICX, const int32_t *INCX,
                                   const int32_t *ICY, const int32_t *INCY, const float *SVX,
                                   const float *SVY, const float *DOFF, float *DETLL,
                                   const geonav_bulk_options *options);

#ifdef __cplusplus
}
#endif

#endif
