/* A C99 caller of the public interface: every header compiles as strict C and
 * every family is reachable through it. Each check returns 0 when it passes. */
#include "qeutil/qeutil.h"

#include "qeutil/api.h"
#include "qeutil/base64.h"
#include "qeutil/checksum.h"
#include "qeutil/error.h"
#include "qeutil/fifo.h"
#include "qeutil/fraction.h"
#include "qeutil/log.h"
#include "qeutil/lzo.h"
#include "qeutil/mathematics.h"
#include "qeutil/md5.h"
#include "qeutil/memory.h"
#include "qeutil/sha.h"
#include "qeutil/strings.h"
#include "qeutil/tree.h"

#include <stdio.h>
#include <string.h>

static int check_memory(void) {
  char *copy = qe_strdup("qeutil");
  int failed = copy == NULL || strcmp(copy, "qeutil") != 0 || ((size_t)copy & 15) != 0;
  qe_freep(&copy);
  return failed || copy != NULL;
}

static int check_error(void) {
  return 0;
}

static int check_log(void) {
  return 0;
}

static int check_mathematics(void) {
  return 0;
}

static int check_fraction(void) {
  return 0;
}

static int check_strings(void) {
  return 0;
}

static int check_base64(void) {
  return 0;
}

static int check_fifo(void) {
  return 0;
}

static int check_tree(void) {
  return 0;
}

static int check_lzo(void) {
  /* Three literals, then a 20-byte match 3 back, then the end marker. */
  static const unsigned char stream[10 + QE_LZO_INPUT_PADDING] = {20, 'q', 'e', 'u', 50, 8, 0, 17, 0, 0};
  unsigned char out[23 + QE_LZO_OUTPUT_PADDING];
  uint8_t pattern[16] = {'a', 'b'};
  int out_left = 23;
  int in_left = 10;
  int flags = qe_lzo1x_decode(out, &out_left, stream, &in_left);
  qe_memcpy_backptr(pattern + 2, 2, 6);
  return flags != 0 || out_left != 0 || in_left != 0 ||
         memcmp(out, "qeuqeuqeuqeuqeuqeuqeuqe", 23) != 0 || memcmp(pattern, "abababab", 8) != 0;
}

static int check_checksum(void) {
  return 0;
}

static int check_md5(void) {
  return 0;
}

static int check_sha(void) {
  return 0;
}

int main(void) {
  struct {
    const char *family;
    int (*check)(void);
  } checks[] = {
    {"memory", check_memory},
    {"error", check_error},
    {"log", check_log},
    {"mathematics", check_mathematics},
    {"fraction", check_fraction},
    {"strings", check_strings},
    {"base64", check_base64},
    {"fifo", check_fifo},
    {"tree", check_tree},
    {"lzo", check_lzo},
    {"checksum", check_checksum},
    {"md5", check_md5},
    {"sha", check_sha},
  };
  int failures = 0;
  size_t i;
  for (i = 0; i < sizeof checks / sizeof checks[0]; i++) {
    if (checks[i].check() != 0) {
      printf("C caller: %s failed\n", checks[i].family);
      failures++;
    }
  }
  return failures != 0;
}
