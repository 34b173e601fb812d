/* A program outside the project that uses an installed copy of the library:
 * one function of a few families, a data object, and qe_bmg_get, which needs
 * libm (so a static link shows whether the build line brings it in). It prints
 * the library's version on its first line and "ok" when every check passed. */
#include <qeutil/qeutil.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

int main(void) {
  const uint32_t version = qeutil_version();
  QeFraction from = {1, 90}, to = {1, 1000};
  QeLaggedFibonacci generator;
  double normal[2];
  void *block = qe_malloc(100);
  int failed = 0;

  printf("qeutil %u.%u.%u\n", (unsigned)(version >> 16), (unsigned)((version >> 8) & 255),
         (unsigned)(version & 255));
  if (qe_rescale_q(90, from, to) != 1000) {
    puts("qe_rescale_q: 90 ticks of 1/90 s are not 1000 ms");
    failed = 1;
  }
  if (block == NULL || ((uintptr_t)block & 15) != 0) {
    puts("qe_malloc: no 16-byte aligned block");
    failed = 1;
  }
  qe_free(block);
  if (qe_reverse[1] != 128 || qe_md5_size <= 0) {
    puts("data objects: unexpected values");
    failed = 1;
  }
  qe_lfg_init(&generator, 1);
  qe_bmg_get(&generator, normal);
  if (!isfinite(normal[0]) || !isfinite(normal[1])) {
    puts("qe_bmg_get: samples are not finite");
    failed = 1;
  }
  if (!failed) puts("ok");
  return failed;
}
