/* Decodes an LZO1X stream with qeutil from C. With a file and the decoded size
 * (lzo_decode STREAM SIZE) it writes the decoded bytes to the standard output;
 * without arguments it decodes a small stream of its own and prints it. The
 * buffers carry the paddings that the decoder needs past both ends. */
#include <qeutil/lzo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Three literals "ABC", then a match that repeats them for 20 bytes, then the end marker. */
static const unsigned char kSample[] = {20, 65, 66, 67, 50, 8, 0, 17, 0, 0};

/* Reads the whole of `path` into a new buffer with the input padding after it. */
static unsigned char *read_stream(const char *path, long *size) {
  unsigned char *data = NULL;
  FILE *file = fopen(path, "rb");
  if (!file) return NULL;
  if (fseek(file, 0, SEEK_END) == 0 && (*size = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
    data = calloc((size_t)*size + QE_LZO_INPUT_PADDING, 1);
    if (data && fread(data, 1, (size_t)*size, file) != (size_t)*size) {
      free(data);
      data = NULL;
    }
  }
  fclose(file);
  return data;
}

int main(int argc, char **argv) {
  unsigned char *in, *out;
  long in_size = (long)sizeof kSample, out_size = 64;
  int in_left, out_left, flags;
  if (argc == 3) {
    out_size = atol(argv[2]);
    in = read_stream(argv[1], &in_size);
    if (!in || out_size < 0 || in_size > 0x7FFFFFFF || out_size > 0x7FFFFFFF) {
      fprintf(stderr, "lzo_decode: cannot read %s, or sizes out of range\n", argv[1]);
      free(in);
      return 1;
    }
  } else {
    in = calloc(sizeof kSample + QE_LZO_INPUT_PADDING, 1);
    if (!in) return 1;
    memcpy(in, kSample, sizeof kSample);
  }
  out = malloc((size_t)out_size + QE_LZO_OUTPUT_PADDING);
  if (!out) {
    free(in);
    return 1;
  }
  in_left = (int)in_size;
  out_left = (int)out_size;
  flags = qe_lzo1x_decode(out, &out_left, in, &in_left);
  if (argc == 3) {
    fwrite(out, 1, (size_t)(out_size - out_left), stdout);
  } else {
    printf("decoded %d bytes from %d: %.*s\n", (int)out_size - out_left, (int)in_size - in_left,
           (int)out_size - out_left, (const char *)out);
  }
  if (flags != 0) fprintf(stderr, "lzo_decode: the stream is damaged or cut (flags %d)\n", flags);
  free(in);
  free(out);
  return flags == 0 ? 0 : 1;
}
