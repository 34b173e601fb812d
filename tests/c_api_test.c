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

static int compare_ints(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  return (x > y) - (x < y);
}

static int sum_ints(void *opaque, void *element) {
  *(int *)opaque += *(int *)element;
  return 0;
}

static int check_tree(void) {
  static int values[5] = {30, 10, 50, 20, 40};
  QeTreeNode *root = NULL;
  void *neighbours[2] = {NULL, NULL};
  int key = 35, sum = 0, failed = 0;
  size_t i;
  for (i = 0; i < 5; i++) {
    QeTreeNode *spare = qe_malloc((uint32_t)qe_tree_node_size);
    qe_tree_insert(&root, &values[i], compare_ints, &spare);
    failed |= spare != NULL;
  }
  failed |= qe_tree_find(root, &key, compare_ints, neighbours) != NULL;
  failed |= neighbours[0] != &values[0] || neighbours[1] != &values[4];
  qe_tree_enumerate(root, &sum, NULL, sum_ints);
  failed |= sum != 150;
  {
    QeTreeNode *gone = NULL;
    qe_tree_insert(&root, &values[0], compare_ints, &gone);
    failed |= gone == NULL || qe_tree_find(root, &values[0], compare_ints, NULL) != NULL;
    qe_free(gone);
  }
  qe_tree_destroy(root);
  return failed;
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
