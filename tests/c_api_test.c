/* A C99 caller of the public interface: every header compiles as strict C and
 * every family is reachable through it. Each check returns 0 when it passes. */
#include "qeutil/qeutil.h"

#include "qeutil/aes.h"
#include "qeutil/api.h"
#include "qeutil/base64.h"
#include "qeutil/checksum.h"
#include "qeutil/des.h"
#include "qeutil/error.h"
#include "qeutil/fifo.h"
#include "qeutil/float_format.h"
#include "qeutil/fraction.h"
#include "qeutil/least_squares.h"
#include "qeutil/log.h"
#include "qeutil/lzo.h"
#include "qeutil/mathematics.h"
#include "qeutil/md5.h"
#include "qeutil/memory.h"
#include "qeutil/rc4.h"
#include "qeutil/pixel_format.h"
#include "qeutil/random.h"
#include "qeutil/sha.h"
#include "qeutil/strings.h"
#include "qeutil/tables.h"
#include "qeutil/tree.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

static int check_memory(void) {
  char *copy = qe_strdup("qeutil");
  /* The low four bits of the address must be zero, so the copy has to sit on a 16-byte boundary. */
  int failed = copy == NULL || strcmp(copy, "qeutil") != 0 || ((size_t)copy & 15) != 0;
  /* qe_freep takes the address of the pointer, because it also resets the caller's variable to
     NULL; the return line tests that. */
  qe_freep(&copy);
  return failed || copy != NULL;
}

static int check_error(void) {
  char message[16];
  return qe_strerror(QE_ERROR_END_OF_FILE, message, sizeof message) != 0 ||
         strcmp(message, "End of file") != 0 || qeutil_version() != 3280641u ||
         strcmp(qeutil_license(), "MIT License") != 0 || qeutil_configuration()[0] != '-';
}

/* The context handed to qe_log: an object whose first member points to its class. */
struct log_record {
  const QeLogClass *log_class;
};

static const char *log_record_name(void *context) {
  (void)context;
  return "c caller";
}

/* Filled in by log_to_buffer and read by check_log. They are file-scope variables because the
   callback is installed without any data pointer of the test's own. */
static char log_seen[64];
static int32_t log_seen_level;

static void log_to_buffer(void *context, int32_t level, const char *format, va_list args) {
  (void)context;
  log_seen_level = level;
  /* Output is cut to 63 characters and a terminator if a message is longer than the buffer. */
  vsnprintf(log_seen, sizeof log_seen, format, args);
}

static int check_log(void) {
  static const QeLogClass log_class = {"record", log_record_name};
  struct log_record record;
  int failed;
  record.log_class = &log_class;
  qe_log_set_callback(log_to_buffer);
  qe_log(&record, 99, "%s %d", "level", 99);
  failed = log_seen_level != 99 || strcmp(log_seen, "level 99") != 0;
  /* The default callback goes back in place so that the checks that run later don't log into
     log_seen. */
  qe_log_set_callback(qe_log_default_callback);
  /* The setter is read back through the variable, then the variable through the getter, which
     shows that both reach the same level. The level is left at 32 afterwards. */
  qe_log_set_level(-8);
  failed |= qe_log_level != -8;
  qe_log_level = 32;
  failed |= qe_log_get_level() != 32;
  return failed;
}

static int check_mathematics(void) {
  QeFraction mpeg = {1, 90000}, millis = {1, 1000};
  /* 900000 ticks of 1/90000 s are 10 s, or 10000 ms. -10 * 3 / 4 is -7.5, which rounds down to -8
     and not towards zero. INT64_MAX * 2 does not fit, which is reported as INT64_MIN. One tick of
     1/90000 s is earlier than one of 1/1000 s, hence -1. */
  return qe_rescale_q(900000, mpeg, millis) != 10000 ||
         qe_rescale_rnd(-10, 3, 4, QE_ROUND_DOWN) != -8 ||
         qe_rescale(INT64_MAX, 2, 1) != INT64_MIN ||
         qe_compare_ts(1, mpeg, 1, millis) != -1 ||
         qe_gcd(12, 18) != 6;
}

static int check_fraction(void) {
  QeFraction half = {1, 2}, third = {1, 3}, sum = qe_add_q(half, third);
  QeFraction ntsc = qe_d2q(29.97, 100000);
  /* The list is passed without a length, so the 0/0 entry has to close it. */
  QeFraction list[] = {{24, 1}, {25, 1}, {30000, 1001}, {0, 0}};
  int32_t num, den;
  /* 30000/1001 is already in lowest terms but exceeds the limit of 1000, so the result is the
     approximation 989/33, about 29.9697, and the return value 0 says that it is not exact. */
  int exact = qe_reduce(&num, &den, 30000, 1001, 1000);
  /* 1/2 + 1/3 is 5/6. Seen from 1/2, 1/3 is nearer than 24, so qe_nearer_q gives 1 for its second
     argument. 29.97 lies closest to 30000/1001, at index 2. */
  return sum.num != 5 || sum.den != 6 || ntsc.num != 2997 || ntsc.den != 100 ||
         exact != 0 || num != 989 || den != 33 ||
         qe_nearer_q(half, third, list[0]) != 1 ||
         qe_find_nearest_q_idx(ntsc, list) != 2;
}

static int check_strings(void) {
  char text[8] = "ab";
  char wide[32] = "";
  const char *rest = NULL;
  /* The returned string belongs to the caller, who releases it with qe_free. */
  char *number = qe_d2str(1.5);
  int failed = number == NULL || strcmp(number, "1.500000") != 0;
  qe_free(number);
  /* The prefix matches without regard to case, and rest is left pointing just after it. */
  failed |= !qe_stristart("Hello, world", "HELLO", &rest) || strcmp(rest, ", world") != 0;
  /* The return value is the length that the full text would have had: 2 for "ab" plus 6 for
     "42-xyz" is 8. The buffer of 8 holds only 7 characters and the terminator, so the final 'z' is
     dropped. */
  failed |= qe_strlcatf(text, sizeof text, "%d-%s", 42, "xyz") != 8 || strcmp(text, "ab42-xy") != 0;
  /* C99's length modifiers, which the header's format check must accept too. */
  failed |= qe_strlcatf(wide, sizeof wide, "%zu %lld", (size_t)4000000000u, -(1LL << 40)) != 25 ||
            strcmp(wide, "4000000000 -1099511627776") != 0;
  return failed;
}

static int check_base64(void) {
  static const uint8_t bytes[] = {'f', 'o', 'o', 'b'};
  /* Every 3 input bytes, or part of 3, become 4 characters: 4 bytes give 8, and the terminator
     makes 9. The same text decodes back to 4 bytes. */
  char text[9];
  uint8_t decoded[4];
  return qe_base64_encode(text, sizeof text, bytes, sizeof bytes) != text ||
         strcmp(text, "Zm9vYg==") != 0 || qe_base64_decode(decoded, text, sizeof decoded) != 4 ||
         memcmp(decoded, bytes, sizeof bytes) != 0;
}

static int check_fifo(void) {
  static const char text[] = "first in, first out";
  char back[sizeof text];
  QeFifo *fifo = qe_fifo_alloc(8);
  int failed = fifo == NULL;
  if (!failed) {
    /* The queue starts at 8 bytes, too small for the 20 bytes of text with its terminator, so it
       must grow first. The write then fills it exactly, which is why the space left is expected to
       be 0. */
    failed |= qe_fifo_realloc2(fifo, sizeof text) != 0;
    failed |= qe_fifo_generic_write(fifo, (void *)text, (int)sizeof text, NULL) != (int)sizeof text;
    failed |= qe_fifo_size(fifo) != (int)sizeof text || qe_fifo_space(fifo) != 0;
    /* Success is 0 here, whereas the write above returns the number of bytes it took. */
    failed |= qe_fifo_generic_read(fifo, back, (int)sizeof back, NULL) != 0;
    failed |= memcmp(back, text, sizeof text) != 0 || qe_fifo_size(fifo) != 0;
  }
  qe_fifo_free(fifo);
  return failed;
}

static int compare_ints(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  /* Gives -1, 0 or 1 without subtracting the values, since x - y could overflow an int. */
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
  /* Each insertion is handed a freshly allocated node. The tree takes it over and sets spare to
     NULL; a pointer that is still set would mean that the node was not used. */
  for (i = 0; i < 5; i++) {
    QeTreeNode *spare = qe_malloc((uint32_t)qe_tree_node_size);
    qe_tree_insert(&root, &values[i], compare_ints, &spare);
    failed |= spare != NULL;
  }
  failed |= qe_tree_find(root, &key, compare_ints, neighbours) != NULL;
  /* 35 is not in the tree, so the search fails but reports the elements on either side: 30, at
     values[0], and 40, at values[4]. */
  failed |= neighbours[0] != &values[0] || neighbours[1] != &values[4];
  qe_tree_enumerate(root, &sum, NULL, sum_ints);
  /* 30 + 10 + 50 + 20 + 40 = 150, so the walk must reach every element once. It runs before the
     removal below, which would lower the sum. */
  failed |= sum != 150;
  {
    QeTreeNode *gone = NULL;
    /* Inserting an element that is present, with no spare node, removes it. The detached node
       comes back through gone, and the caller must free it, as qe_tree_destroy no longer reaches
       it. */
    qe_tree_insert(&root, &values[0], compare_ints, &gone);
    failed |= gone == NULL || qe_tree_find(root, &values[0], compare_ints, NULL) != NULL;
    qe_free(gone);
  }
  qe_tree_destroy(root);
  return failed;
}

static int check_lzo(void) {
  /* Three literals, then a 20-byte match 3 back, then the end marker. */
  static const unsigned char stream[10 + QE_LZO_INPUT_PADDING] = {20, 'q', 'e', 'u', 50, 8, 0, 17, 0, 0};
  unsigned char out[23 + QE_LZO_OUTPUT_PADDING];
  uint8_t pattern[16] = {'a', 'b'};
  /* Both counts go in as the bytes available and come out as the bytes left. The stream is 10
     bytes long and yields 3 + 20 = 23, so zero in both means that input and output were used up
     exactly, without counting the padding. */
  int out_left = 23;
  int in_left = 10;
  int flags = qe_lzo1x_decode(out, &out_left, stream, &in_left);
  /* The source starts 2 bytes behind the destination, so it overlaps the bytes being written: the
     copy has to repeat "ab" until 8 bytes are filled, which a plain memcpy would not guarantee. */
  qe_memcpy_backptr(pattern + 2, 2, 6);
  return flags != 0 || out_left != 0 || in_left != 0 ||
         memcmp(out, "qeuqeuqeuqeuqeuqeuqeuqe", 23) != 0 || memcmp(pattern, "abababab", 8) != 0;
}

static int check_checksum(void) {
  static const uint8_t message[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  static QeCrcTable four_table[1024];
  /* Identifiers that name no CRC, as a C caller may pass them. */
  static const QePredefinedCrc refused[] = {QE_PREDEFINED_CRC_COUNT, 8, -1, INT32_MIN, INT32_MAX};
  size_t i;
  const QeCrcTable *predefined = qe_crc_get_table(QE_CRC32_LSB_EDB88320);
  uint32_t adler = qe_adler32_update(1, message, sizeof message);
  /* CRC-32 starts with all bits set and inverts the result; qe_crc does neither itself, so the
     caller supplies the start value and the ~. 0xCBF43926 is the well-known check value for
     "123456789". */
  int failed = predefined == NULL || (~qe_crc(predefined, 0xFFFFFFFFu, message, sizeof message)) != 0xCBF43926u;
  failed |= qe_crc_init(four_table, 1, 32, 0xEDB88320u, (int)sizeof four_table) != 0;
  /* The table built here uses the same polynomial and bit order as the predefined one, so both
     must agree from any start value; 0 is used this time. */
  failed |= qe_crc(four_table, 0, message, sizeof message) != qe_crc(predefined, 0, message, sizeof message);
  /* Values below zero and past the last identifier must give NULL and not be used as an index. */
  for (i = 0; i < sizeof refused / sizeof refused[0]; i++) failed |= qe_crc_get_table(refused[i]) != NULL;
  /* Adler-32 from its definition: A = 1 + the byte sum, B = the sum of the nine As. */
  failed |= adler != ((uint32_t)(9 + 9 * '1' + 8 * '2' + 7 * '3' + 6 * '4' + 5 * '5' + 4 * '6' + 3 * '7' +
                                 2 * '8' + '9') << 16 | (1u + 477u));
  return failed;
}

static int check_md5(void) {
  /* Digests computed as two pieces and in one call agree, in a context of the
   * size that the library exports, allocated as a C caller would. */
  static const uint8_t message[] = "message digest";
  uint8_t whole[16], pieces[16];
  QeMd5Context *ctx;
  int failed;
  /* The context size is known only at run time, so the context is allocated and not declared as a
     local variable. */
  if (qe_md5_size <= 0 || (ctx = qe_malloc((uint32_t)qe_md5_size)) == NULL) return 1;
  /* The length 14 leaves out the literal's terminating NUL; the two pieces below, 5 and 9 bytes,
     add up to the same 14. */
  qe_md5_sum(whole, message, 14);
  qe_md5_init(ctx);
  qe_md5_update(ctx, message, 5);
  qe_md5_update(ctx, message + 5, 9);
  qe_md5_final(ctx, pieces);
  failed = memcmp(whole, pieces, 16) != 0;
  qe_free(ctx);
  return failed;
}

static int check_sha(void) {
  static const uint8_t message[] = "abc";
  uint8_t general[32], sha1[20];
  QeShaContext *ctx;
  int failed;
  /* The general and the SHA-1 functions share one context below, so their sizes have to be equal. */
  if (qe_sha_size <= 0 || qe_sha1_size != qe_sha_size || (ctx = qe_malloc((uint32_t)qe_sha_size)) == NULL) return 1;
  /* 512 is not a supported digest length here, while 160 selects SHA-1, so the general functions
     must produce the same digest as the qe_sha1 ones. */
  failed = qe_sha_init(ctx, 512) != -1 || qe_sha_init(ctx, 160) != 0;
  qe_sha_update(ctx, message, 3);
  qe_sha_final(ctx, general);
  qe_sha1_init(ctx);
  qe_sha1_update(ctx, message, 3);
  qe_sha1_final(ctx, sha1);
  /* A 160-bit digest fills 20 bytes, so the rest of general is left out of the comparison. */
  failed |= memcmp(general, sha1, 20) != 0;
  qe_free(ctx);
  return failed;
}

/* Gives repeatable test data: seed 1 yields 1, 38, 75 and so on, modulo 256. As 37 is odd, no
   value repeats within 256 bytes, and different seeds keep key, message and vector distinct. */
static void fill_bytes(uint8_t *p, size_t size, unsigned seed) {
  size_t i;
  for (i = 0; i < size; i++) p[i] = (uint8_t)(seed + 37 * i);
}

static int check_aes(void) {
  /* Four blocks through CBC and back, the vector ending on the last ciphertext
   * block each way; a 64-bit key is refused. */
  uint32_t storage[80];
  QeAesContext *ctx = (QeAesContext *)storage;
  uint8_t key[32], message[64], encrypted[64], decrypted[64], iv[16], iv_back[16];
  int failed;
  /* storage is 320 bytes, enough for the 276 of the context, and its uint32_t elements give it
     word alignment. The size is tested before anything is written through ctx. */
  if (qe_aes_size != 276 || (size_t)qe_aes_size > sizeof storage) return 1;
  fill_bytes(key, sizeof key, 1);
  fill_bytes(message, sizeof message, 2);
  fill_bytes(iv, sizeof iv, 3);
  /* The starting vector is saved because encryption overwrites iv, and decryption has to begin
     from the same value. */
  memcpy(iv_back, iv, sizeof iv);
  failed = qe_aes_init(ctx, key, 64, 0) != -1 || qe_aes_init(ctx, key, 256, 0) != 0;
  qe_aes_crypt(ctx, encrypted, message, 4, iv, 0);
  /* Bytes 48 to 63 are the last of the four ciphertext blocks. The context is then set up again,
     since its last argument, 1, prepares the key for decryption. */
  failed |= memcmp(iv, encrypted + 48, 16) != 0 || qe_aes_init(ctx, key, 256, 1) != 0;
  qe_aes_crypt(ctx, decrypted, encrypted, 4, iv_back, 1);
  return failed || memcmp(decrypted, message, 64) != 0 || memcmp(iv_back, iv, 16) != 0;
}

static int check_des(void) {
  /* Triple DES in ECB and back, and a null source that encrypts zero blocks. */
  QeDesContext ctx;
  uint8_t key[24], message[24], encrypted[24], decrypted[24], zeros[16];
  int failed;
  fill_bytes(key, sizeof key, 4);
  fill_bytes(message, sizeof message, 5);
  memset(zeros, 0, sizeof zeros);
  /* The key length counts all 24 key bytes, 192 bits, so 168, the length without parity bits, is
     refused. */
  failed = qe_des_init(&ctx, key, 168) != -1 || qe_des_init(&ctx, key, 192) != 0 || ctx.is_triple != 1;
  /* The count is in blocks of 8 bytes, so 3 covers the whole message. */
  qe_des_crypt(&ctx, encrypted, message, 3, NULL, 0);
  qe_des_crypt(&ctx, decrypted, encrypted, 3, NULL, 1);
  failed |= memcmp(decrypted, message, 24) != 0;
  /* Encrypting from NULL must match encrypting 16 real zero bytes; decrypted is reused only to
     hold that second result. */
  qe_des_crypt(&ctx, encrypted, NULL, 2, NULL, 0);
  qe_des_crypt(&ctx, decrypted, zeros, 2, NULL, 0);
  return failed || memcmp(encrypted, decrypted, 16) != 0;
}

static int check_rc4(void) {
  /* Two contexts from one key: the second undoes the first, in place. */
  QeRc4Context sender, receiver;
  uint8_t key[5], message[100], text[100];
  int failed;
  fill_bytes(key, sizeof key, 6);
  fill_bytes(message, sizeof message, 7);
  memcpy(text, message, sizeof text);
  /* A length of 7 bits is refused, as it is not a whole number of bytes; 40 bits are the 5 bytes
     of key. The context holds the indices for the next step: RC4 starts both at 0 and moves i to 1
     and j to S[1] before its first output byte. */
  failed = qe_rc4_init(&sender, key, 7) != -1 || qe_rc4_init(&sender, key, 40) != 0 ||
           qe_rc4_init(&receiver, key, 40) != 0 || sender.next_i != 1 ||
           sender.next_j != sender.permutation[1];
  qe_rc4_crypt(&sender, text, text, 100);
  /* Without this test, a cipher that left the text unchanged would pass the round trip. */
  failed |= memcmp(text, message, 100) == 0;
  /* The sender worked in one call of 100 bytes and the receiver in calls of 60 and 40, so the key
     stream has to carry on across calls. */
  qe_rc4_crypt(&receiver, text, text, 60);
  qe_rc4_crypt(&receiver, text + 60, text + 60, 40);
  return failed || memcmp(text, message, 100) != 0;
}

static int check_pixel_format(void) {
  /* "rgb32" is the 32-bit format whose bytes run b, g, r, a; "gray16" is the
   * little-endian variant. The second component of "nv12" shares plane 1
   * with the third, two bytes apart; its word is stored low byte first. */
  const QePixelFormatDescriptor *nv12 = &qe_pix_fmt_descriptors[QE_PIX_FMT_NV12];
  QePixelComponent chroma = nv12->components[1];
  QePixelFormat rgb32 = qe_get_pix_fmt("rgb32");
  /* Names are matched with their case, so "GRAY" finds nothing. nv12 needs 12 bits per pixel: 8
     for luma, plus two 8-bit chroma samples shared by four pixels, 16 / 4 = 4. Packing plane 1,
     step 2, offset 0, shift 0 and depth 8 must rebuild the word read from the table. */
  return rgb32 != QE_PIX_FMT_BGRA || qe_get_pix_fmt("gray16") != QE_PIX_FMT_GRAY16LE ||
         qe_get_pix_fmt("GRAY") != QE_PIX_FMT_NONE || QE_PIX_FMT_COUNT != 67 ||
         strcmp(qe_pix_fmt_descriptors[QE_PIX_FMT_Y400A].format_name, "y400a") != 0 ||
         qe_get_bits_per_pixel(&qe_pix_fmt_descriptors[rgb32]) != 32 ||
         qe_get_bits_per_pixel(nv12) != 12 ||
         qe_pix_component_plane(chroma) != 1 || qe_pix_component_step(chroma) != 2 ||
         qe_pix_component_offset(chroma) != 0 || qe_pix_component_shift(chroma) != 0 ||
         qe_pix_component_depth(chroma) != 8 || nv12->chroma_w_shift != 1 ||
         qe_pix_fmt_descriptors[QE_PIX_FMT_RGB565BE].format_flags != QE_PIX_FLAG_BIG_ENDIAN ||
         qe_pix_component_offset(qe_pix_fmt_descriptors[QE_PIX_FMT_RGB565BE].components[0]) != -1 ||
         qe_pix_component_word(qe_pix_fmt_descriptors[QE_PIX_FMT_YUV420P].components[0]) != 14368 ||
         qe_pix_component_pack(1, 2, 0, 0, 8) != chroma;
}

static int check_float_format(void) {
  /* 1.0 and -2.0 through every conversion; the record is 10 bytes by value. */
  static const uint8_t one[10] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  QeExtendedFloat record = qe_dbl2ext(1.0);
  /* 1.0 has the biased exponent 0x3FFF and an explicit leading mantissa bit, the 0x80, stored high
     byte first. The size test comes first because memcmp reads 10 bytes. */
  int failed = sizeof(QeExtendedFloat) != 10 || memcmp(&record, one, 10) != 0 || qe_ext2dbl(record) != 1.0;
  /* The pattern is the sign bit and the biased exponent 1024, which means 2 to the power 1, with a
     zero fraction. */
  failed |= qe_dbl2int(-2.0) != (int64_t)0xC000000000000000u || qe_int2dbl(qe_dbl2int(-2.0)) != -2.0;
  failed |= qe_flt2int(1.0f) != 0x3F800000 || qe_int2flt(0x3F800000) != 1.0f;
  return failed;
}

static int check_least_squares(void) {
  /* The single observation (6, 2): coefficient 3 and no residual. */
  static QeLeastSquares lls;
  /* The target value comes first and the variable after it, so the fit solves 2 * c = 6. */
  static const double observation[2] = {6.0, 2.0};
  double input = 2.0;
  qe_init_lls(&lls, 1);
  qe_update_lls(&lls, observation, 1.0);
  /* Solving comes after the observations have been added; evaluating then uses the stored
     coefficient: 3 * 2 = 6. */
  qe_solve_lls(&lls, 0.0, 0);
  return lls.solutions[0][0] != 3.0 || lls.residual_energy[0] != 0.0 ||
         qe_evaluate_lls(&lls, &input, 0) != 6.0 || offsetof(QeLeastSquares, variable_count) != 17160;
}

static int check_tables(void) {
  /* log2 of 128 is 7, and reversing the bits of 1 moves the lowest bit to the top, giving 128. */
  return hk_sqrt_tab[64] != 128 || hk_log2_tab[128] != 7 || qe_reverse[1] != 128;
}

static int check_random(void) {
  QeLaggedFibonacci a, b;
  double pair[2];
  uint32_t first;
  qe_lfg_init(&a, hk_random_get_seed());
  /* The copy freezes the state just after seeding, so b must repeat a's first number however far a
     has moved on. */
  b = a;
  /* The first output is predicted from the ring before qe_lfg_next changes it; the unsigned sum
     wraps modulo 2^32. This holds whatever seed was drawn. */
  first = a.ring[40] + a.ring[9];
  if (qe_lfg_next(&a) != first || a.counter != 1) return 1;
  qe_bmg_get(&a, pair);
  /* Each attempt at a Gaussian pair draws two numbers and may be rejected and repeated, so the
     counter has grown from 1 by an even amount of at least 2. A value that differs from itself is
     a NaN. */
  return a.counter < 3 || (a.counter - 1) % 2 != 0 || pair[0] != pair[0] || qe_lfg_next(&b) != first;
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
    {"aes", check_aes},
    {"des", check_des},
    {"rc4", check_rc4},
    {"pixel format", check_pixel_format},
    {"float format", check_float_format},
    {"least squares", check_least_squares},
    {"tables", check_tables},
    {"random", check_random},
  };
  int failures = 0;
  size_t i;
  /* A failed check doesn't stop the loop, so one run names every family that fails. */
  for (i = 0; i < sizeof checks / sizeof checks[0]; i++) {
    if (checks[i].check() != 0) {
      printf("C caller: %s failed\n", checks[i].family);
      failures++;
    }
  }
  /* The exit status is only 0 or 1, not the count of failures. */
  return failures != 0;
}
