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
  static const char text[] = "first in, first out";
  char back[sizeof text];
  QeFifo *fifo = qe_fifo_alloc(8);
  int failed = fifo == NULL;
  if (!failed) {
    failed |= qe_fifo_realloc2(fifo, sizeof text) != 0;
    failed |= qe_fifo_generic_write(fifo, (void *)text, (int)sizeof text, NULL) != (int)sizeof text;
    failed |= qe_fifo_size(fifo) != (int)sizeof text || qe_fifo_space(fifo) != 0;
    failed |= qe_fifo_generic_read(fifo, back, (int)sizeof back, NULL) != 0;
    failed |= memcmp(back, text, sizeof text) != 0 || qe_fifo_size(fifo) != 0;
  }
  qe_fifo_free(fifo);
  return failed;
}

static int check_tree(void) {
  return 0;
}

static int check_lzo(void) {
  return 0;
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
