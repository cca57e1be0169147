// The C interface: each function passes its arguments on to the routine of
// the same name, the record copied into an OaRecord and the arrays into the
// 1-based matrix types, whose storage is the same column-by-column order.
//
// Reads and writes INSTCOMM and ELCOMM only through the routines, and through
// the block copy functions.
#include "geonav_c.h"

#include "bulk.h"
#include "edge.h"
#include "geonav.h"
#include "model.h"
#include "record_io.h"
#include "statement.h"
#include "timeline.h"
#include "timeline_navigator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace geonav;

namespace {

// The C blocks mirror the library's blocks member for member.
static_assert(std::is_standard_layout_v<InstComm> && std::is_standard_layout_v<ElComm>);
// The get and set functions below copy these blocks whole with memcpy, so the sizes and the
// offsets of the members must agree; a change to the layout on one side stops the build here.
static_assert(sizeof(geonav_instcomm) == sizeof(InstComm));
static_assert(offsetof(geonav_instcomm, NSREF) == offsetof(InstComm, NSREF));
static_assert(offsetof(geonav_instcomm, EWREF) == offsetof(InstComm, EWREF));
static_assert(offsetof(geonav_instcomm, NSINC) == offsetof(InstComm, NSINC));
static_assert(offsetof(geonav_instcomm, EWINC) == offsetof(InstComm, EWINC));
static_assert(offsetof(geonav_instcomm, NSLINE) == offsetof(InstComm, NSLINE));
static_assert(offsetof(geonav_instcomm, EWPIXL) == offsetof(InstComm, EWPIXL));
static_assert(offsetof(geonav_instcomm, EWCTR) == offsetof(InstComm, EWCTR));
static_assert(offsetof(geonav_instcomm, NSCTR) == offsetof(InstComm, NSCTR));
static_assert(sizeof(geonav_elcomm) == sizeof(ElComm));
static_assert(offsetof(geonav_elcomm, INSTMAT) == offsetof(ElComm, INSTMAT));
static_assert(offsetof(geonav_elcomm, QCONST) == offsetof(ElComm, QCONST));
static_assert(offsetof(geonav_elcomm, PITCHANG) == offsetof(ElComm, PITCHANG));
static_assert(offsetof(geonav_elcomm, ROLLANG) == offsetof(ElComm, ROLLANG));
static_assert(offsetof(geonav_elcomm, YAWANG) == offsetof(ElComm, YAWANG));
static_assert(offsetof(geonav_elcomm, PITCHMIS) == offsetof(ElComm, PITCHMIS));
static_assert(offsetof(geonav_elcomm, ROLLMIS) == offsetof(ElComm, ROLLMIS));
// record() fills an OaRecord with one memcpy from the caller's GEONAV_OA_WORDS words, which needs
// a record made of those words and nothing else.
static_assert(sizeof(OaRecord) == GEONAV_OA_WORDS * sizeof(std::uint32_t));
// No padding and no extra members, so the flat arrays of 9 doubles and 8 floats can be copied
// straight into and out of the matrices' storage.
static_assert(sizeof(Mat33) == 9 * sizeof(double) && sizeof(Mat42) == 8 * sizeof(float));
static_assert(BULK_ROW_POINTS == GEONAV_BULK_ROW_POINTS);
// The bulk functions return a BulkResult cast to int, with no translation table, so each code must
// have the same number on both sides.
static_assert(static_cast<int>(BulkResult::OK) == GEONAV_BULK_OK);
static_assert(static_cast<int>(BulkResult::BAD_INSTRUMENT) == GEONAV_BULK_BAD_INSTRUMENT);
static_assert(static_cast<int>(BulkResult::NULL_ARRAY) == GEONAV_BULK_NULL_ARRAY);
static_assert(static_cast<int>(BulkResult::TOO_LARGE) == GEONAV_BULK_TOO_LARGE);
static_assert(static_cast<int>(BulkResult::BAD_SWATH) == GEONAV_BULK_BAD_SWATH);
// Timeline statuses reach the C caller unchanged through ISTAT, so these too must be equal.
static_assert(TIMELINE_SEEN == GEONAV_TIMELINE_SEEN &&
              TIMELINE_NOT_SEEN == GEONAV_TIMELINE_NOT_SEEN &&
              TIMELINE_SEEN_TWICE == GEONAV_TIMELINE_SEEN_TWICE &&
              TIMELINE_NO_SWATH == GEONAV_TIMELINE_NO_SWATH);

// The C values of the record formats and byte orders are the enumerations'.
static_assert(static_cast<int>(RecordFormat::Auto) == GEONAV_FORMAT_AUTO);
// The name and code functions further down cast between int and the enumerations and rely on these
// equalities.
static_assert(static_cast<int>(RecordFormat::Binary) == GEONAV_FORMAT_BINARY);
static_assert(static_cast<int>(RecordFormat::Text) == GEONAV_FORMAT_TEXT);
static_assert(static_cast<int>(ByteOrder::Auto) == GEONAV_ORDER_AUTO);
static_assert(static_cast<int>(ByteOrder::Native) == GEONAV_ORDER_NATIVE);
static_assert(static_cast<int>(ByteOrder::Big) == GEONAV_ORDER_BIG);
static_assert(static_cast<int>(ByteOrder::Little) == GEONAV_ORDER_LITTLE);

// REC must point to GEONAV_OA_WORDS words. The result is a copy, so the caller's array is not
// referred to once this returns.
OaRecord record(const std::uint32_t *rec) {
  OaRecord r;
  std::memcpy(r.word, rec, sizeof r.word);
  return r;
}

// For the entry points that take their options as separate arguments. Fields not named here, such
// as exact, keep the defaults of BulkOptions.
BulkOptions options(unsigned threads, geonav_progress_fn progress, void *user) {
  BulkOptions o;
  o.threads = threads;
  o.progress = progress;
  o.user = user;
  return o;
}

// For the entry points that take an options struct. A null pointer means the defaults of
// BulkOptions; otherwise the first overload fills in the common fields and exact is added, any
// nonzero value counting as true.
BulkOptions options(const geonav_bulk_options *in) {
  BulkOptions o;
  if (in != nullptr) {
    o = options(in->threads, in->progress, in->user);
    o.exact = in->exact != 0;
  }
  return o;
}

// Writes a message into the caller's buffer, cut and NUL-terminated.
void message(char *err, std::size_t errlen, const char *what) {
  // A caller may pass no buffer and go by the return value alone. The test for zero length also
  // keeps errlen - 1 below from wrapping round to a huge size.
  if (err == nullptr || errlen == 0)
    return;
  // One byte is kept for the terminator: with errlen 8, "out of memory" (13 characters) is cut to
  // its first 7, "out of ", and the NUL goes into the eighth byte.
  const std::size_t n = std::min(std::strlen(what), errlen - 1);
  std::memcpy(err, what, n);
  err[n] = '\0';
}

// Runs BODY; an exception becomes GEONAV_ERROR with its message.
template <class Body> int guarded(char *err, std::size_t errlen, const Body &body) {
  // C callers cannot handle a C++ exception, so functions that can fail with a message do their
  // work inside BODY. On success the message buffer is left as it was. The handler for bad_alloc
  // must stand before the one for std::exception, its base class, or it would never be reached.
  try {
    body();
    return GEONAV_OK;
  } catch (const std::bad_alloc &) {
    message(err, errlen, "out of memory");
  } catch (const std::exception &e) {
    message(err, errlen, e.what());
  }
  // Both handlers end up here after writing their message.
  return GEONAV_ERROR;
}

// Turns the caller's int into the enumeration through a switch instead of a cast, so a number
// outside the known codes is refused. It throws for such a number and must therefore be called
// inside guarded().
RecordFormat format_of(int format) {
  switch (format) {
  case GEONAV_FORMAT_BINARY:
    return RecordFormat::Binary;
  case GEONAV_FORMAT_TEXT:
    return RecordFormat::Text;
  case GEONAV_FORMAT_AUTO:
    return RecordFormat::Auto;
  default:
    throw std::invalid_argument("record format " + std::to_string(format) +
                                " is none of GEONAV_FORMAT_AUTO, _BINARY, _TEXT");
  }
}

// The same for byte orders: an unknown code throws, so this too belongs inside guarded().
ByteOrder order_of(int order) {
  switch (order) {
  case GEONAV_ORDER_AUTO:
    return ByteOrder::Auto;
  case GEONAV_ORDER_NATIVE:
    return ByteOrder::Native;
  case GEONAV_ORDER_BIG:
    return ByteOrder::Big;
  case GEONAV_ORDER_LITTLE:
    return ByteOrder::Little;
  default:
    throw std::invalid_argument("byte order " + std::to_string(order) +
                                " is none of GEONAV_ORDER_AUTO, _NATIVE, _BIG, _LITTLE");
  }
}

} // namespace

// The handle of the C interface is the model itself.
struct geonav_model {
  // Held by value, so the handle owns its model. The struct stands outside the unnamed namespace
  // because the extern "C" functions take and return pointers to it.
  Model model;
};

// And the timeline's handle its navigator.
struct geonav_timeline {
  // Owned by value as well; the timeline itself is reached through nav.timeline().
  TimelineNavigator nav;
};

namespace {

// Reads exactly eight integers, in the caller's order, so SCAN_REFERENCE must have that many.
ScanReference reference(const int32_t *scan_reference) {
  ScanReference s;
  std::copy(scan_reference, scan_reference + 8, s.begin());
  return s;
}

// The shared last step of the three functions that create a timeline: they differ in how they get
// T, and the record, epoch and scan reference are handled here. It may throw, so callers run it
// inside guarded(). If build throws, the language releases the storage of the new expression and
// no handle leaks. The caller owns the result, which geonav_timeline_free releases.
geonav_timeline *timeline_handle(const ScanTimeline &t, const uint32_t *rec, double EPOCH,
                                 int32_t IMC, const int32_t *scan_reference, unsigned threads) {
  return new geonav_timeline{
      TimelineNavigator::build(record(rec), t, EPOCH, IMC, reference(scan_reference), threads)};
}

} // namespace

extern "C" {

// These four copy a whole global block, so a get followed later by a set of the same struct
// restores the block's earlier state. The size is that of the library's block, which the
// assertions above tie to the C struct.
void geonav_get_instcomm(geonav_instcomm *out) { std::memcpy(out, &INSTCOMM, sizeof INSTCOMM); }
void geonav_set_instcomm(const geonav_instcomm *in) { std::memcpy(&INSTCOMM, in, sizeof INSTCOMM); }
void geonav_get_elcomm(geonav_elcomm *out) { std::memcpy(out, &ELCOMM, sizeof ELCOMM); }
void geonav_set_elcomm(const geonav_elcomm *in) { std::memcpy(&ELCOMM, in, sizeof ELCOMM); }

// Scalar inputs of the routines in this group are passed by address, and each pointer is
// dereferenced without a test, so none may be null.
void geonav_setcons(const int32_t *ICY1, const int32_t *INCY1, const int32_t *ICX1,
                    const int32_t *INCX1, const int32_t *ICY2, const int32_t *INCY2,
                    const int32_t *ICX2, const int32_t *INCX2) {
  SETCONS(*ICY1, *INCY1, *ICX1, *INCX1, *ICY2, *INCY2, *ICX2, *INCX2);
}

float geonav_evln(const int32_t *INSTR, const float *LINE) { return EVLN(*INSTR, *LINE); }

float geonav_scpx(const int32_t *INSTR, const float *PIXEL) { return SCPX(*INSTR, *PIXEL); }

void geonav_evsc2lpf(const int32_t *INSTR, const float *NSANG, const float *EWANG, float *LINE,
                     float *PIXEL) {
  EVSC2LPF(*INSTR, *NSANG, *EWANG, *LINE, *PIXEL);
}

// The routine works on a copy of the record, so REC is only read.
float geonav_gatt(const int32_t *KBLOCK, const uint32_t rec[GEONAV_OA_WORDS], const float *ATTANG,
                  const float *EXPTIM) {
  const OaRecord OAREC = record(rec);
  return GATT(*KBLOCK, OAREC, *ATTANG, *EXPTIM);
}

// Both matrices go through local copies: ORBMAT is read in full before OUTMAT is written, so the
// two may be the same array.
void geonav_inst2er(const float *ROLL, const float *PITCH, const float *YAW, const double ORBMAT[9],
                    double OUTMAT[9]) {
  Mat33 orbmat, outmat;
  std::memcpy(orbmat.v, ORBMAT, sizeof orbmat.v);
  INST2ER(*ROLL, *PITCH, *YAW, orbmat, outmat);
  std::memcpy(OUTMAT, outmat.v, sizeof outmat.v);
}

// T and EPOCH are doubles, while the subsatellite point comes back in single precision through
// SUBLAT and SUBLON.
void geonav_lmodel(const double *T, const double *EPOCH, const uint32_t rec[GEONAV_OA_WORDS],
                   const int32_t *IMC, float *SUBLAT, float *SUBLON) {
  const OaRecord OAREC = record(rec);
  LMODEL(*T, *EPOCH, OAREC, *IMC, *SUBLAT, *SUBLON);
}

void geonav_lpoint(const int32_t *INSTR, const int32_t *IFLIP, const float *NSANG,
                   const float *EWANG, float *LAT, float *LON, int32_t *ISTAT) {
  LPOINT(*INSTR, *IFLIP, *NSANG, *EWANG, *LAT, *LON, *ISTAT);
}

void geonav_gpoint(const int32_t *INSTR, const int32_t *IFLIP, const float *LAT, const float *LON,
                   float *NSANG, float *EWANG, int32_t *ISTAT) {
  GPOINT(*INSTR, *IFLIP, *LAT, *LON, *NSANG, *EWANG, *ISTAT);
}

// Unlike geonav_gpoint this also hands back G. It is bound to a reference, so it must point to a
// float even when the caller has no use for the value.
void geonav_gpoint_silent(const int32_t *INSTR, const int32_t *IFLIP, const float *LAT,
                          const float *LON, float *NSANG, float *EWANG, int32_t *ISTAT, float *G) {
  GPOINT_SILENT(*INSTR, *IFLIP, *LAT, *LON, *NSANG, *EWANG, *ISTAT, *G);
}

// DOFF and DETLL are eight floats each, in the storage order of Mat42. The result matrix starts
// out zeroed, so an element the routine did not set would come back as 0 and not as an
// indeterminate value.
void geonav_sndeloc(const int32_t *IFLIP, const int32_t *ICX, const int32_t *INCX,
                    const int32_t *ICY, const int32_t *INCY, const float *SVX, const float *SVY,
                    const float DOFF[8], float DETLL[8]) {
  Mat42 doff, detll{};
  std::memcpy(doff.v, DOFF, sizeof doff.v);
  SNDELOC(*IFLIP, *ICX, *INCX, *ICY, *INCY, *SVX, *SVY, doff, detll);
  std::memcpy(DETLL, detll.v, sizeof detll.v);
}

void geonav_report_open(int fd) { report::open(fd); }
void geonav_report_close(void) { report::close(); }

// This and the next two functions take no model handle. They return a GEONAV_BULK_ code, while the
// status of each point goes to ISTAT.
int geonav_bulk_lp_to_ll(int32_t INSTR, int32_t IFLIP, size_t N, const float *LINE,
                         const float *PIXEL, float *LAT, float *LON, int32_t *ISTAT,
                         unsigned threads, geonav_progress_fn progress, void *user) {
  return static_cast<int>(bulk_lp_to_ll(INSTR, IFLIP, N, LINE, PIXEL, LAT, LON, ISTAT,
                                        options(threads, progress, user)));
}

int geonav_bulk_grid_lp_to_ll(int32_t INSTR, int32_t IFLIP, size_t NLINES, const float *LINE,
                              size_t NPIXELS, const float *PIXEL, float *LAT, float *LON,
                              int32_t *ISTAT, unsigned threads, geonav_progress_fn progress,
                              void *user) {
  return static_cast<int>(bulk_grid_lp_to_ll(INSTR, IFLIP, NLINES, LINE, NPIXELS, PIXEL, LAT, LON,
                                             ISTAT, options(threads, progress, user)));
}

int geonav_bulk_ll_to_lp(int32_t INSTR, int32_t IFLIP, size_t N, const float *LAT, const float *LON,
                         float *LINE, float *PIXEL, int32_t *ISTAT, unsigned threads,
                         geonav_progress_fn progress, void *user) {
  return static_cast<int>(bulk_ll_to_lp(INSTR, IFLIP, N, LAT, LON, LINE, PIXEL, ISTAT,
                                        options(threads, progress, user)));
}

// REC is written after the whole read has succeeded, so on GEONAV_ERROR it still holds what it
// held before. An unknown format or order code is reported through ERR in the same way as a failed
// read.
int geonav_read_record(const char *path, int format, int order, uint32_t rec[GEONAV_OA_WORDS],
                       char *err, size_t errlen) {
  return guarded(err, errlen, [&] {
    if (path == nullptr)
      throw std::invalid_argument("no record file name given");
    const OaRecord r = read_record(path, format_of(format), order_of(order));
    std::memcpy(rec, r.word, sizeof r.word);
  });
}

// There is no separate result for a bad record: an exception from the check becomes GEONAV_ERROR,
// with the reason in ERR.
int geonav_check_record(const uint32_t rec[GEONAV_OA_WORDS], char *err, size_t errlen) {
  return guarded(err, errlen, [&] { check_record(record(rec), "record"); });
}

// The two codes are converted before write_record is entered, so an unknown one ends the call
// before any writing starts.
int geonav_write_record(const char *path, const uint32_t rec[GEONAV_OA_WORDS], int format,
                        int order, char *err, size_t errlen) {
  return guarded(err, errlen, [&] {
    if (path == nullptr)
      throw std::invalid_argument("no record file name given");
    write_record(path, record(rec), format_of(format), order_of(order));
  });
}

// Degrees are doubles and radians are singles on this interface, so a value taken to radians and
// back has been rounded to single precision on the way.
float geonav_radians(double degrees) { return radians(degrees); }

double geonav_degrees(float radians) { return degrees(radians); }

double geonav_reduce_longitude(double degrees) { return reduce_longitude(degrees); }

// The conversion goes into two locals first, so neither output changes if the pair is refused.
// latlon_radians returns its complaint as an optional text, which is thrown here so that guarded()
// can put it into ERR.
int geonav_latlon_radians(double lat, double lon, float *LAT, float *LON, char *err,
                          size_t errlen) {
  return guarded(err, errlen, [&] {
    if (LAT == nullptr || LON == nullptr)
      throw std::invalid_argument("no place given for the latitude or longitude");
    float la, lo;
    if (auto error = latlon_radians(lat, lon, la, lo))
      throw std::invalid_argument(*error);
    *LAT = la;
    *LON = lo;
  });
}

// Returns -1 both for a null name and for one that record_format_of does not know; otherwise the
// result is a GEONAV_FORMAT_ code that can be passed back to the record functions.
int geonav_record_format_of(const char *name) {
  const auto f = name ? record_format_of(name) : std::nullopt;
  return f ? static_cast<int>(*f) : -1;
}

// As for the formats: -1 for a null or unknown name.
int geonav_byte_order_of(const char *name) {
  const auto o = name ? byte_order_of(name) : std::nullopt;
  return o ? static_cast<int>(*o) : -1;
}

// The range test comes before the cast, so name_of is not given a number outside the range, and
// null is returned instead. It takes AUTO and TEXT as the lowest and highest codes, so a format
// added beyond TEXT needs this bound moved too.
const char *geonav_record_format_name(int format) {
  return format >= GEONAV_FORMAT_AUTO && format <= GEONAV_FORMAT_TEXT
             ? name_of(static_cast<RecordFormat>(format))
             : nullptr;
}

// The same test, with AUTO and LITTLE as the ends of the range.
const char *geonav_byte_order_name(int order) {
  return order >= GEONAV_ORDER_AUTO && order <= GEONAV_ORDER_LITTLE
             ? name_of(static_cast<ByteOrder>(order))
             : nullptr;
}

// Each output is optional: a null pointer skips that value and the others are still set.
// SCAN_REFERENCE, if given, needs room for eight integers.
void geonav_sample_setting(double *T, double *EPOCH, int32_t *IMC, int32_t scan_reference[8]) {
  if (T)
    *T = SAMPLE_TIME;
  if (EPOCH)
    *EPOCH = SAMPLE_EPOCH;
  if (IMC)
    *IMC = SAMPLE_IMC;
  if (scan_reference)
    std::copy(SAMPLE_SCAN_REFERENCE.begin(), SAMPLE_SCAN_REFERENCE.end(), scan_reference);
}

// The operand of sizeof is not evaluated, so sample_record() runs once here.
void geonav_sample_record(uint32_t rec[GEONAV_OA_WORDS]) {
  std::memcpy(rec, sample_record().word, sizeof sample_record().word);
}

// The handle is set as the last step, after the model is complete, so a failure leaves it null.
// That null is the caller's sign of failure, which is why the result of guarded() can be dropped.
// Release the handle with geonav_model_free.
geonav_model *geonav_model_create(const uint32_t rec[GEONAV_OA_WORDS], double T, double EPOCH,
                                  int32_t IMC, const int32_t scan_reference[8], char *err,
                                  size_t errlen) {
  geonav_model *handle = nullptr;
  guarded(err, errlen, [&] {
    ScanReference s;
    std::copy(scan_reference, scan_reference + 8, s.begin());
    handle = new geonav_model{Model::build(record(rec), T, EPOCH, IMC, s)};
  });
  return handle;
}

// With no ERR argument, lack of memory for the handle shows as a null result: the nothrow form of
// new returns null, and the model is then not built.
geonav_model *geonav_model_capture(void) {
  return new (std::nothrow) geonav_model{Model::capture()};
}

// The blocks are copied into the library's types first, so the caller may change or discard its
// own structs after the call. Null means that the handle could not be allocated.
geonav_model *geonav_model_of_blocks(const geonav_instcomm *C, const geonav_elcomm *E) {
  InstComm c;
  ElComm e;
  std::memcpy(&c, C, sizeof c);
  std::memcpy(&e, E, sizeof e);
  return new (std::nothrow) geonav_model{Model::of_blocks(c, e)};
}

// A null handle is allowed, as delete does nothing with it. A handle must not be used or freed
// again afterwards.
void geonav_model_free(geonav_model *model) { delete model; }

// Either block may be null if it is not wanted. The copies are the caller's own, and changing them
// does not change the model.
void geonav_model_blocks(const geonav_model *model, geonav_instcomm *C, geonav_elcomm *E) {
  if (C != nullptr)
    std::memcpy(C, &model->model.inst(), sizeof *C);
  if (E != nullptr)
    std::memcpy(E, &model->model.el(), sizeof *E);
}

void geonav_model_subsatellite(const geonav_model *model, float *SUBLAT, float *SUBLON) {
  *SUBLAT = model->model.sublat();
  *SUBLON = model->model.sublon();
}

// The functions on a model take scalar inputs by value, where the routines of the same names above
// take them by address. MODEL must not be null.
float geonav_model_evln(const geonav_model *model, int32_t INSTR, float LINE) {
  return model->model.evln(INSTR, LINE);
}

float geonav_model_scpx(const geonav_model *model, int32_t INSTR, float PIXEL) {
  return model->model.scpx(INSTR, PIXEL);
}

void geonav_model_evsc2lpf(const geonav_model *model, int32_t INSTR, float NSANG, float EWANG,
                           float *LINE, float *PIXEL) {
  model->model.evsc2lpf(INSTR, NSANG, EWANG, *LINE, *PIXEL);
}

void geonav_model_lpoint(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float NSANG,
                         float EWANG, float *LAT, float *LON, int32_t *ISTAT) {
  model->model.lpoint(INSTR, IFLIP, NSANG, EWANG, *LAT, *LON, *ISTAT);
}

// G is required here, as in geonav_gpoint_silent: it is dereferenced to form the reference.
void geonav_model_gpoint(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float LAT,
                         float LON, float *NSANG, float *EWANG, int32_t *ISTAT, float *G) {
  model->model.gpoint(INSTR, IFLIP, LAT, LON, *NSANG, *EWANG, *ISTAT, *G);
}

// The matrices are copied in and out as in geonav_sndeloc, again with a zeroed result to start
// from.
void geonav_model_sndeloc(const geonav_model *model, int32_t IFLIP, int32_t ICX, int32_t INCX,
                          int32_t ICY, int32_t INCY, float SVX, float SVY, const float DOFF[8],
                          float DETLL[8]) {
  Mat42 doff, detll{};
  std::memcpy(doff.v, DOFF, sizeof doff.v);
  model->model.sndeloc(IFLIP, ICX, INCX, ICY, INCY, SVX, SVY, doff, detll);
  std::memcpy(DETLL, detll.v, sizeof detll.v);
}

// Goes from line and pixel to latitude and longitude in one call; geonav_model_lpoint starts from
// the scan angles instead.
void geonav_model_lp_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float LINE,
                           float PIXEL, float *LAT, float *LON, int32_t *ISTAT) {
  model->model.lp_to_ll(INSTR, IFLIP, LINE, PIXEL, *LAT, *LON, *ISTAT);
}

void geonav_model_ll_to_lp(const geonav_model *model, int32_t INSTR, int32_t IFLIP, float LAT,
                           float LON, float *LINE, float *PIXEL, int32_t *ISTAT) {
  model->model.ll_to_lp(INSTR, IFLIP, LAT, LON, *LINE, *PIXEL, *ISTAT);
}

// In this group a null O selects the default options, and the return value is a GEONAV_BULK_ code,
// separate from the status of each point in ISTAT.
int geonav_model_bulk_lp_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                               const float *LINE, const float *PIXEL, float *LAT, float *LON,
                               int32_t *ISTAT, const geonav_bulk_options *o) {
  return static_cast<int>(
      bulk_lp_to_ll(model->model, INSTR, IFLIP, N, LINE, PIXEL, LAT, LON, ISTAT, options(o)));
}

// The outputs have NLINES * NPIXELS elements, laid out as for geonav_bulk_grid_lp_to_ll.
int geonav_model_bulk_grid_lp_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP,
                                    size_t NLINES, const float *LINE, size_t NPIXELS,
                                    const float *PIXEL, float *LAT, float *LON, int32_t *ISTAT,
                                    const geonav_bulk_options *o) {
  return static_cast<int>(bulk_grid_lp_to_ll(model->model, INSTR, IFLIP, NLINES, LINE, NPIXELS,
                                             PIXEL, LAT, LON, ISTAT, options(o)));
}

int geonav_model_bulk_ll_to_lp(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                               const float *LAT, const float *LON, float *LINE, float *PIXEL,
                               int32_t *ISTAT, const geonav_bulk_options *o) {
  return static_cast<int>(
      bulk_ll_to_lp(model->model, INSTR, IFLIP, N, LAT, LON, LINE, PIXEL, ISTAT, options(o)));
}

// The scan angles NSANG and EWANG take the place of line and pixel here and in the next function.
int geonav_model_bulk_scan_to_ll(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                                 const float *NSANG, const float *EWANG, float *LAT, float *LON,
                                 int32_t *ISTAT, const geonav_bulk_options *o) {
  return static_cast<int>(
      bulk_scan_to_ll(model->model, INSTR, IFLIP, N, NSANG, EWANG, LAT, LON, ISTAT, options(o)));
}

int geonav_model_bulk_ll_to_scan(const geonav_model *model, int32_t INSTR, int32_t IFLIP, size_t N,
                                 const float *LAT, const float *LON, float *NSANG, float *EWANG,
                                 int32_t *ISTAT, const geonav_bulk_options *o) {
  return static_cast<int>(
      bulk_ll_to_scan(model->model, INSTR, IFLIP, N, LAT, LON, NSANG, EWANG, ISTAT, options(o)));
}

// Like geonav_model_sndeloc it takes no instrument. There is no ISTAT array either, so the return
// code is the one status reported.
int geonav_model_bulk_detectors(const geonav_model *model, int32_t IFLIP, size_t N,
                                const int32_t *ICX, const int32_t *INCX, const int32_t *ICY,
                                const int32_t *INCY, const float *SVX, const float *SVY,
                                const float *DOFF, float *DETLL, const geonav_bulk_options *o) {
  return static_cast<int>(bulk_detectors(model->model, IFLIP, N, ICX, INCX, ICY, INCY, SVX, SVY,
                                         DOFF, DETLL, options(o)));
}

// Builds the timeline from two parallel arrays, entry k of each describing swath k. Both are
// copied, so the caller may release them after the call. The result is null on failure, with the
// reason in ERR.
geonav_timeline *geonav_timeline_create(const uint32_t rec[GEONAV_OA_WORDS], int32_t INSTR,
                                        size_t NSWATHS, const double *FIRST_LINE,
                                        const double *TIME, double END_LINE, double EPOCH,
                                        int32_t IMC, const int32_t scan_reference[8],
                                        unsigned threads, char *err, size_t errlen) {
  geonav_timeline *handle = nullptr;
  guarded(err, errlen, [&] {
    // An empty table may come with null arrays, since the loop below then reads nothing; whether
    // an empty timeline is acceptable is left to ScanTimeline::table.
    if (NSWATHS != 0 && (FIRST_LINE == nullptr || TIME == nullptr))
      throw std::invalid_argument("a swath table with swaths but no arrays");
    std::vector<Swath> swaths(NSWATHS);
    for (std::size_t k = 0; k < NSWATHS; ++k)
      swaths[k] = {FIRST_LINE[k], TIME[k]};
    // The vector is moved, not copied, into the timeline, so it must not be used after this.
    handle = timeline_handle(ScanTimeline::table(INSTR, std::move(swaths), END_LINE), rec, EPOCH,
                             IMC, scan_reference, threads);
  });
  return handle;
}

// Takes a start, a number of lines and a period in place of the arrays, and otherwise ends in the
// same way as geonav_timeline_create.
geonav_timeline *geonav_timeline_create_constant_rate(const uint32_t rec[GEONAV_OA_WORDS],
                                                      int32_t INSTR, double START, int32_t LINES,
                                                      double PERIOD, double FIRST, size_t NSWATHS,
                                                      double EPOCH, int32_t IMC,
                                                      const int32_t scan_reference[8],
                                                      unsigned threads, char *err, size_t errlen) {
  geonav_timeline *handle = nullptr;
  guarded(err, errlen, [&] {
    handle =
        timeline_handle(ScanTimeline::constant_rate(INSTR, START, LINES, PERIOD, FIRST, NSWATHS),
                        rec, EPOCH, IMC, scan_reference, threads);
  });
  return handle;
}

// There is no INSTR argument: the instrument comes with the timeline that is read, and
// geonav_timeline_instrument tells which it is.
geonav_timeline *geonav_timeline_read(const char *path, const uint32_t rec[GEONAV_OA_WORDS],
                                      double EPOCH, int32_t IMC, const int32_t scan_reference[8],
                                      unsigned threads, char *err, size_t errlen) {
  geonav_timeline *handle = nullptr;
  guarded(err, errlen, [&] {
    handle = timeline_handle(read_timeline(path), rec, EPOCH, IMC, scan_reference, threads);
  });
  return handle;
}

// Null is allowed, as for geonav_model_free.
void geonav_timeline_free(geonav_timeline *timeline) { delete timeline; }

int32_t geonav_timeline_instrument(const geonav_timeline *timeline) {
  return timeline->nav.instrument();
}

size_t geonav_timeline_swaths(const geonav_timeline *timeline) { return timeline->nav.swaths(); }

// The library marks a line outside the swaths with NO_SWATH, an unsigned value; C callers get -1
// instead, hence the signed result.
int64_t geonav_timeline_swath_of(const geonav_timeline *timeline, float LINE) {
  const std::size_t k = timeline->nav.swath_of(LINE);
  return k == NO_SWATH ? -1 : static_cast<int64_t>(k);
}

// Swaths count from 0, so with 3 swaths K may be 0 to 2, and 3 or more gives NaN instead of
// reading past the table.
double geonav_timeline_first_line(const geonav_timeline *timeline, size_t K) {
  return K < timeline->nav.swaths() ? timeline->nav.timeline().swath(K).first_line : std::nan("");
}

// NaN for K out of range, as above.
double geonav_timeline_time(const geonav_timeline *timeline, size_t K) {
  return K < timeline->nav.swaths() ? timeline->nav.timeline().swath(K).time : std::nan("");
}

void geonav_timeline_lp_to_ll(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                              float LINE, float PIXEL, float *LAT, float *LON, int32_t *ISTAT) {
  timeline->nav.lp_to_ll(INSTR, IFLIP, LINE, PIXEL, *LAT, *LON, *ISTAT);
}

// The reverse search also has to find the swath, so locate returns the point, its status and the
// swath together, and they are spread over the outputs here.
void geonav_timeline_ll_to_lp(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                              float LAT, float LON, float *LINE, float *PIXEL, int32_t *ISTAT,
                              int64_t *SWATH) {
  const TimelinePoint p = timeline->nav.locate(INSTR, IFLIP, LAT, LON);
  *LINE = p.LINE;
  *PIXEL = p.PIXEL;
  *ISTAT = p.ISTAT;
  // SWATH is optional. The swath number counts only when the status says the point was seen, so in
  // the other cases the caller gets -1 and not a leftover number.
  if (SWATH != nullptr)
    *SWATH = timeline_seen(p.ISTAT) ? static_cast<int64_t>(p.swath) : -1;
}

int geonav_timeline_bulk_lp_to_ll(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                                  size_t N, const float *LINE, const float *PIXEL, float *LAT,
                                  float *LON, int32_t *ISTAT, const geonav_bulk_options *o) {
  return static_cast<int>(
      bulk_lp_to_ll(timeline->nav, INSTR, IFLIP, N, LINE, PIXEL, LAT, LON, ISTAT, options(o)));
}

int geonav_timeline_bulk_grid_lp_to_ll(const geonav_timeline *timeline, int32_t INSTR,
                                       int32_t IFLIP, size_t NLINES, const float *LINE,
                                       size_t NPIXELS, const float *PIXEL, float *LAT, float *LON,
                                       int32_t *ISTAT, const geonav_bulk_options *o) {
  return static_cast<int>(bulk_grid_lp_to_ll(timeline->nav, INSTR, IFLIP, NLINES, LINE, NPIXELS,
                                             PIXEL, LAT, LON, ISTAT, options(o)));
}

// EVALUATIONS has no member in geonav_bulk_options, so it is put into the converted options
// separately.
int geonav_timeline_bulk_ll_to_lp(const geonav_timeline *timeline, int32_t INSTR, int32_t IFLIP,
                                  size_t N, const float *LAT, const float *LON, float *LINE,
                                  float *PIXEL, int32_t *ISTAT, int64_t *SWATH, size_t *EVALUATIONS,
                                  const geonav_bulk_options *o) {
  BulkOptions bo = options(o);
  bo.evaluations = EVALUATIONS;
  return static_cast<int>(
      bulk_ll_to_lp(timeline->nav, INSTR, IFLIP, N, LAT, LON, LINE, PIXEL, ISTAT, SWATH, bo));
}

// Works with one swath, K, where the line and pixel functions above find the swath themselves. K
// is not compared with the number of swaths here, but goes on to the bulk function, whose code is
// returned.
int geonav_timeline_bulk_scan_to_ll(const geonav_timeline *timeline, size_t K, int32_t INSTR,
                                    int32_t IFLIP, size_t N, const float *NSANG, const float *EWANG,
                                    float *LAT, float *LON, int32_t *ISTAT,
                                    const geonav_bulk_options *o) {
  return static_cast<int>(bulk_scan_to_ll(timeline->nav, K, INSTR, IFLIP, N, NSANG, EWANG, LAT, LON,
                                          ISTAT, options(o)));
}

// The reverse of the function above, for the same choice of K; the swath is given, so no SWATH
// output is needed.
int geonav_timeline_bulk_ll_to_scan(const geonav_timeline *timeline, size_t K, int32_t INSTR,
                                    int32_t IFLIP, size_t N, const float *LAT, const float *LON,
                                    float *NSANG, float *EWANG, int32_t *ISTAT,
                                    const geonav_bulk_options *o) {
  return static_cast<int>(bulk_ll_to_scan(timeline->nav, K, INSTR, IFLIP, N, LAT, LON, NSANG, EWANG,
                                          ISTAT, options(o)));
}

// K comes first and INSTR is absent, as in the model's version; DOFF is read and DETLL is written.
int geonav_timeline_bulk_detectors(const geonav_timeline *timeline, size_t K, int32_t IFLIP,
                                   size_t N, const int32_t *ICX, const int32_t *INCX,
                                   const int32_t *ICY, const int32_t *INCY, const float *SVX,
                                   const float *SVY, const float *DOFF, float *DETLL,
                                   const geonav_bulk_options *o) {
  return static_cast<int>(bulk_detectors(timeline->nav, K, IFLIP, N, ICX, INCX, ICY, INCY, SVX, SVY,
                                         DOFF, DETLL, options(o)));
}

} // extern "C"
