/* The shared table of edge cases (tests/data/edge_cases.txt) through the C
 * interface: geonav_latlon_radians and the model calls of the sample setting
 * give each row's bits, or its refusal with the same message; the names of
 * the record forms read back as their values. */
#include "geonav_c.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads the table named on the command line row by row and holds the library's results against it
   bit for bit, so that 0 and -0 count as different. One model, built from the sample record and
   setting before the loop, serves the conversions in both directions. A row takes one of three
   branches: an expected refusal, a conversion to line and pixel, or the way back to latitude and
   longitude. A mismatch is printed with its table line and counted, and the run goes on. Exit
   status 2 means the test could not start, 1 that a check failed or too few rows were read. */
static uint32_t float_bits(float x) {
  uint32_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

static uint64_t double_bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: capi_edge_cases TABLE\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "r");
  if (!in) {
    perror(argv[1]);
    return 2;
  }
  uint32_t rec[GEONAV_OA_WORDS];
  double T, EPOCH;
  int32_t IMC, ref[8];
  char err[256];
  geonav_sample_record(rec);
  geonav_sample_setting(&T, &EPOCH, &IMC, ref);
  int failures = 0;
  /* the names of the record formats and byte orders, both ways */
  static const char *const formats[] = {"auto", "binary", "text"};
  static const char *const orders[] = {"auto", "native", "big", "little"};
  /* The index is the expected value, so the order of formats and orders above is itself under
     test. */
  for (int k = 0; k < 3; ++k)
    if (geonav_record_format_of(formats[k]) != k ||
        strcmp(geonav_record_format_name(k), formats[k]) != 0) {
      fprintf(stderr, "record format %d is not '%s'\n", k, formats[k]);
      ++failures;
    }
  for (int k = 0; k < 4; ++k)
    if (geonav_byte_order_of(orders[k]) != k || strcmp(geonav_byte_order_name(k), orders[k]) != 0) {
      fprintf(stderr, "byte order %d is not '%s'\n", k, orders[k]);
      ++failures;
    }
  /* Lookup minds the case, so "Text" is unknown although "text" is 2. 3 and -1 lie just outside
     the ranges 0..2 and 0..3. */
  if (geonav_record_format_of("Text") != -1 || geonav_byte_order_of("middle") != -1 ||
      geonav_byte_order_of(NULL) != -1 || geonav_record_format_name(3) != NULL ||
      geonav_byte_order_name(-1) != NULL) {
    fprintf(stderr, "an unknown name or value is taken\n");
    ++failures;
  }

  geonav_model *m = geonav_model_create(rec, T, EPOCH, IMC, ref, err, sizeof err);
  if (!m) {
    fprintf(stderr, "no sample model: %s\n", err);
    return 2;
  }
  char text[512];
  int line = 0, cases = 0;
  while (fgets(text, sizeof text, in)) {
    ++line;
    /* Cutting at '#' leaves a pure comment line with no fields, which the sscanf below then passes
       over. */
    char *hash = strchr(text, '#');
    if (hash)
      *hash = '\0';
    char kind[32], a[64], b[64], x[64], y[64];
    int instr, flip, at = 0;
    /* %n stores in at where the sixth field ended and is not part of the returned count. What
       follows is a second expected value or the words of a refusal, so each branch reads on from
       text + at. */
    if (sscanf(text, "%31s %d %d %63s %63s %63s%n", kind, &instr, &flip, a, b, x, &at) != 6)
      continue;
    ++cases;
    const int to_pixel = strcmp(kind, "to-pixel") == 0;
    int ok = 1;
    if (strcmp(x, "error") == 0) {
      /* the message, without the blanks around it */
      char *msg = text + at;
      while (*msg == ' ')
        ++msg;
      /* Trims from the end, which also drops the newline kept by fgets; n > 0 stops the loop on an
         empty message. */
      size_t n = strlen(msg);
      while (n > 0 && (msg[n - 1] == ' ' || msg[n - 1] == '\n'))
        msg[--n] = '\0';
      /* The 1.0f values are markers: a refused conversion has to leave both outputs untouched. */
      float LAT = 1.0f, LON = 1.0f;
      ok = to_pixel &&
           geonav_latlon_radians(strtod(a, NULL), strtod(b, NULL), &LAT, &LON, err, sizeof err) ==
               GEONAV_ERROR &&
           strcmp(err, msg) == 0 && LAT == 1.0f && LON == 1.0f;
      if (!ok)
        fprintf(stderr, "edge_cases.txt:%d: expected the refusal '%s'\n", line, msg);
    } else if (to_pixel) {
      /* A hidden point has no second value in its row, so y is read only for the others, and
         status 1 alone decides. */
      const int none = strcmp(x, "hidden") == 0;
      if (!none && sscanf(text + at, "%63s", y) != 1)
        ok = 0;
      float LAT, LON, LINE, PIXEL;
      int32_t ISTAT = -1;
      if (ok && geonav_latlon_radians(strtod(a, NULL), strtod(b, NULL), &LAT, &LON, err,
                                      sizeof err) != GEONAV_OK)
        ok = 0;
      if (ok) {
        geonav_model_ll_to_lp(m, instr, flip, LAT, LON, &LINE, &PIXEL, &ISTAT);
        /* strtof reads the expected text straight to float, which avoids rounding twice by way of
           double. */
        ok = none ? ISTAT == 1
                  : ISTAT == 0 && float_bits(LINE) == float_bits(strtof(x, NULL)) &&
                        float_bits(PIXEL) == float_bits(strtof(y, NULL));
      }
      if (!ok)
        fprintf(stderr, "edge_cases.txt:%d: line %a pixel %a status %d\n", line, LINE, PIXEL,
                ISTAT);
    } else {
      const int none = strcmp(x, "missed") == 0;
      if (!none && sscanf(text + at, "%63s", y) != 1)
        ok = 0;
      float LAT, LON;
      int32_t ISTAT = -1;
      geonav_model_lp_to_ll(m, instr, flip, strtof(a, NULL), strtof(b, NULL), &LAT, &LON, &ISTAT);
      /* The angles are turned into degrees first and compared as doubles, unlike line and pixel
         above. */
      ok = ok &&
           (none ? ISTAT == 1
                 : ISTAT == 0 && double_bits(geonav_degrees(LAT)) == double_bits(strtod(x, NULL)) &&
                       double_bits(geonav_degrees(LON)) == double_bits(strtod(y, NULL)));
      if (!ok)
        fprintf(stderr, "edge_cases.txt:%d: latitude %a longitude %a status %d\n", line,
                geonav_degrees(LAT), geonav_degrees(LON), ISTAT);
    }
    failures += !ok;
  }
  fclose(in);
  geonav_model_free(m);
  /* Without this floor, an empty table or one whose rows no longer parse would pass with no
     failures. */
  if (cases < 20) {
    fprintf(stderr, "only %d cases read\n", cases);
    return 1;
  }
  printf("%d cases, %d failed\n", cases, failures);
  return failures ? 1 : 0;
}
