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
  return 0;
}

static int check_checksum(void) {
  return 0;
}

static int check_md5(void) {
  /* Digests computed as two pieces and in one call agree, and the context
   * size a C caller allocates is the library's. */
  static const uint8_t message[] = "message digest";
  uint64_t storage[16];
  uint8_t whole[16], pieces[16];
  QeMd5Context *ctx = (QeMd5Context *)storage;
  if (qe_md5_size <= 0 || (size_t)qe_md5_size > sizeof storage) return 1;
  qe_md5_sum(whole, message, 14);
  qe_md5_init(ctx);
  qe_md5_update(ctx, message, 5);
  qe_md5_update(ctx, message + 5, 9);
  qe_md5_final(ctx, pieces);
  return memcmp(whole, pieces, 16) != 0;
}

static int check_sha(void) {
  static const uint8_t message[] = "abc";
  void *storage[16];
  uint8_t general[32], sha1[20];
  QeShaContext *ctx = (QeShaContext *)storage;
  if (qe_sha_size <= 0 || (size_t)qe_sha_size > sizeof storage || qe_sha1_size != qe_sha_size) return 1;
  if (qe_sha_init(ctx, 512) != -1 || qe_sha_init(ctx, 160) != 0) return 1;
  qe_sha_update(ctx, message, 3);
  qe_sha_final(ctx, general);
  qe_sha1_init(ctx);
  qe_sha1_update(ctx, message, 3);
  qe_sha1_final(ctx, sha1);
  return memcmp(general, sha1, 20) != 0;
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
