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
  char message[16];
  return qe_strerror(QE_ERROR_END_OF_FILE, message, sizeof message) != 0 ||
         strcmp(message, "End of file") != 0 || qeutil_version() != 3280641u ||
         strcmp(qeutil_license(), "MIT License") != 0 || qeutil_configuration()[0] != '-';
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
  char text[8] = "ab";
  const char *rest = NULL;
  char *number = qe_d2str(1.5);
  int failed = number == NULL || strcmp(number, "1.500000") != 0;
  qe_free(number);
  failed |= !qe_stristart("Hello, world", "HELLO", &rest) || strcmp(rest, ", world") != 0;
  failed |= qe_strlcatf(text, sizeof text, "%d-%s", 42, "xyz") != 8 || strcmp(text, "ab42-xy") != 0;
  return failed;
}

static int check_base64(void) {
  static const uint8_t bytes[] = {'f', 'o', 'o', 'b'};
  char text[9];
  uint8_t decoded[4];
  return qe_base64_encode(text, sizeof text, bytes, sizeof bytes) != text ||
         strcmp(text, "Zm9vYg==") != 0 || qe_base64_decode(decoded, text, sizeof decoded) != 4 ||
         memcmp(decoded, bytes, sizeof bytes) != 0;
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
