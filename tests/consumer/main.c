/* The C interface of the installed shared library. */
#include <geonav/geonav_c.h>

#include <stdio.h>

/* Sets the scan constants, reads back the derived block and returns 1 unless two of instrument 2's
   values match. */
int main(void) {
  const int32_t c[8] = {4, 3068, 2, 3068, 4, 1402, 2, 1402};
  geonav_setcons(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]);
  geonav_instcomm ic;
  geonav_get_instcomm(&ic);
  const int32_t instr = 2;
  const float line = 2.5f;
  /* Index 1 holds instrument 2; the angles are compared exactly, without a tolerance. */
  if (ic.INCCYC[1] != 2805 || geonav_evln(&instr, &line) != ic.NSREF[1]) {
    fprintf(stderr, "scan constants of instrument 2\n");
    return 1;
  }
  printf("instrument 2 N-S reference angle %.6f rad\n", ic.NSREF[1]);
  return 0;
}
