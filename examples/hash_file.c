/* Prints the SHA-256 digest of each file named on the command line (standard
 * input when there is none, or for "-") as sha256sum prints it: 64 hex digits,
 * two spaces and the name. The file streams through a fixed buffer into one
 * context, which the caller allocates with the size the library exports. */
#include <qeutil/qeutil.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

/* Hashes one open stream into `digest`; returns 0, or -1 on a read error. */
static int hash_stream(FILE *in, QeShaContext *ctx, uint8_t digest[32]) {
  uint8_t buffer[65536];
  size_t got;
  qe_sha_init(ctx, 256);
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) qe_sha_update(ctx, buffer, (unsigned int)got);
  if (ferror(in)) return -1;
  qe_sha_final(ctx, digest);
  return 0;
}

int main(int argc, char **argv) {
  /* The context's layout is private: a block of qe_sha_size bytes from any
   * allocator whose blocks suit a pointer and a 64-bit integer. */
  QeShaContext *ctx = malloc((size_t)qe_sha_size);
  const char *stdin_name[] = {"-"};
  const char **names = argc > 1 ? (const char **)argv + 1 : stdin_name;
  const int count = argc > 1 ? argc - 1 : 1;
  int status = 0, i, k;

  if (ctx == NULL) return 1;
#ifdef _WIN32
  /* Standard input starts as a text stream there, which would turn CR LF into
   * LF and end at the first ^Z: hash the bytes it holds. */
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  for (i = 0; i < count; i++) {
    const int is_stdin = strcmp(names[i], "-") == 0;
    FILE *in = is_stdin ? stdin : fopen(names[i], "rb");
    uint8_t digest[32];
    if (in == NULL || hash_stream(in, ctx, digest) != 0) {
      fprintf(stderr, "hash_file: cannot read %s\n", names[i]);
      status = 1;
    } else {
      for (k = 0; k < 32; k++) printf("%02x", digest[k]);
      printf("  %s\n", names[i]);
    }
    if (in != NULL && !is_stdin) fclose(in);
  }
  free(ctx);
  return status;
}
