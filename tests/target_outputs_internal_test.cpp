// Every target gives the bits that an x86_64 build gives. Each group below
// feeds one family fixed inputs and hashes what comes out, every number in a
// fixed byte order; tests/data/target_outputs.txt holds the digests that an
// x86_64 build computed. The inputs come from std::mt19937_64, whose sequence
// the C++ standard fixes, and never from a distribution, whose results it
// leaves to each standard library.
//
// After a deliberate change of results, QE_TEST_WRITE_OUTPUTS=<file> makes an
// x86_64 run write the new lines there, to replace the data file.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <openssl/evp.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal/pixel_line.h"
#include "qeutil/aes.h"
#include "qeutil/base64.h"
#include "qeutil/checksum.h"
#include "qeutil/float_format.h"
#include "qeutil/fraction.h"
#include "qeutil/least_squares.h"
#include "qeutil/lzo.h"
#include "qeutil/mathematics.h"
#include "qeutil/md5.h"
#include "qeutil/memory.h"
#include "qeutil/des.h"
#include "qeutil/pixel_format.h"
#include "qeutil/rc4.h"
#include "qeutil/random.h"
#include "qeutil/sha.h"
#include "qeutil/strings.h"
#include "qeutil/tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A SHA-256 over everything a group adds, numbers little-endian.
class Outputs {
 public:
  // The context belongs to the unique_ptr, and EVP_MD_CTX_free releases it. Hashing starts here,
  // so a new object accepts data at once.
  Outputs() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void bytes(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
  // The length goes in first so that boundaries count: {1, 2} then {3} hashes differently from {1}
  // then {2, 3}. The pointer overload above adds no length.
  void bytes(const Bytes& b) {
    number(b.size());
    bytes(b.data(), b.size());
  }
  void text(const std::string& s) {
    number(s.size());
    bytes(s.data(), s.size());
  }
  // Shifting takes the bytes out by value, not by their place in memory, so the host's byte order
  // has no effect: 0x0102 is hashed as 02 01 and six zero bytes.
  void number(std::uint64_t v) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; i++) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(le, 8);
  }
  // The bit pattern is hashed, not the value: 0.0 and -0.0 give different digests, and so do two
  // NaNs with different payloads.
  void real(double v) { number(std::bit_cast<std::uint64_t>(v)); }
  // Going through uint32_t first stops sign extension: a numerator of -1 is hashed as
  // 0x00000000FFFFFFFF.
  void fraction(QeFraction q) {
    number(static_cast<std::uint32_t>(q.num));
    number(static_cast<std::uint32_t>(q.den));
  }
  // Call this once, after the last addition. EVP_DigestFinal_ex closes the context, which takes no
  // more data unless it is initialised again.
  std::string hex() {
    std::uint8_t digest[32];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &size);
    std::string s;
    for (unsigned i = 0; i < size; i++) {
      static const char kDigits[] = "0123456789abcdef";
      // High half first, so the byte 0xA7 reads "a7".
      s += kDigits[digest[i] >> 4];
      s += kDigits[digest[i] & 15];
    }
    return s;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// Random inputs from the raw generator only. Each draw is a statement of its
// own: the order in which a call's arguments are evaluated differs between
// compilers and targets.
class Inputs {
 public:
  // Each group seeds its own generator with its own number, so adding a draw to one group leaves
  // the inputs of the others as they were.
  explicit Inputs(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t next() { return rng_(); }
  // Gives 0 to n - 1; n must not be zero. The slight bias of the remainder does no harm, since
  // only repeatability counts.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  // The bit count is drawn first, so small magnitudes turn up as often as large ones. With 3 bits
  // the draw is shifted right by 61, leaving 0 to 7, and the sign makes that -7 to 7. Zero bits
  // needs its own case because a shift by 64 is undefined. With max_bits at 63 the result still
  // fits, and INT64_MIN never comes out.
  std::int64_t up_to_bits(int max_bits) {  // any sign, any magnitude up to 2^max_bits
    const int bits = static_cast<int>(below(static_cast<std::uint64_t>(max_bits) + 1));
    const auto magnitude = static_cast<std::int64_t>(bits == 0 ? 0 : rng_() >> (64 - bits));
    return below(2) ? -magnitude : magnitude;
  }
  Bytes bytes(std::size_t size) {
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng_() >> 56);
    return b;
  }
  // Bytes with repeats, which compress.
  Bytes redundant(std::size_t size) {
    Bytes b(size);
    // Past index 8, three bytes in four repeat one of the eight before them; the rest are fresh
    // values from 0 to 15. The index test keeps the look-back inside the array: at i = 9 the
    // furthest source is b[1]. It also short-circuits, so the first nine bytes use no draw for the
    // choice.
    for (std::size_t i = 0; i < size; i++)
      b[i] = i > 8 && below(4) != 0 ? b[i - 1 - below(8)] : static_cast<std::uint8_t>(below(16));
    return b;
  }
  // All 64 bits are random, so infinities, NaNs and subnormals can occur. Callers that need finite
  // values use scaled_double.
  double any_double() {  // every magnitude, sign and class
    return std::bit_cast<double>(rng_());
  }
  double scaled_double() {  // finite, from 2^-70 to 2^70
    // A magnitude below 2^53 converts to double exactly, and ldexp then changes only the exponent,
    // so no rounding can differ between targets. Results stay below 2^123 in magnitude, and zero
    // is possible.
    const auto mantissa = static_cast<double>(up_to_bits(53));
    return std::ldexp(mantissa, static_cast<int>(below(141)) - 70);
  }
  QeFraction fraction() {
    // Elements of a braced list are evaluated left to right, unlike call arguments, so the
    // numerator is always drawn first. Either part may be negative or zero.
    return {static_cast<std::int32_t>(up_to_bits(31)), static_cast<std::int32_t>(up_to_bits(31))};
  }

 private:
  std::mt19937_64 rng_;
};

void checksums(Outputs& out) {
  Inputs in(1);
  for (std::size_t size = 0; size < 600; size += 1 + in.below(7)) {
    const Bytes data = in.bytes(size);
    // A random starting value exercises continuing a checksum, not just beginning one.
    const auto adler = static_cast<std::uint32_t>(in.next());
    out.number(qe_adler32_update(adler, data.data(), static_cast<unsigned>(size)));
    for (QePredefinedCrc id = 0; id < QE_PREDEFINED_CRC_COUNT; id++) {
      const auto running = static_cast<std::uint32_t>(in.next());
      out.number(qe_crc(qe_crc_get_table(id), running, data.data(), size));
    }
  }
  // Each table is hashed for 257 words, one more than the number of byte values, so the word after
  // the 256 entries is pinned as well.
  for (QePredefinedCrc id = 0; id < QE_PREDEFINED_CRC_COUNT; id++)
    for (int i = 0; i < 257; i++) out.number(qe_crc_get_table(id)[i]);
  for (int i = 0; i < 64; i++) {
    // Widths run from 8 to 32 bits.
    const int width = 8 + static_cast<int>(in.below(25));
    const int lsb_first = static_cast<int>(in.below(2));
    // The top bits of the draw make a polynomial of exactly the width's range, and the OR keeps
    // its lowest bit set. For width 8 the shift is 56, leaving an odd number up to 255.
    const auto polynomial = static_cast<std::uint32_t>(in.next() >> (64 - width)) | 1;
    // The vector starts zeroed and is hashed whole below, so words that initialisation leaves
    // alone have a defined value, also when the smaller table size is passed.
    std::vector<QeCrcTable> table(1024);
    ASSERT_EQ(qe_crc_init(table.data(), lsb_first, width, polynomial, in.below(2) ? 4096 : 1028), 0);
    for (QeCrcTable word : table) out.number(word);
    const Bytes data = in.bytes(in.below(300));
    const auto running = static_cast<std::uint32_t>(in.next());
    out.number(qe_crc(table.data(), running, data.data(), data.size()));
  }
}

void digests(Outputs& out) {
  Inputs in(2);
  for (std::size_t size = 0; size < 300; size += 1 + in.below(5)) {
    const Bytes message = in.bytes(size);
    Bytes digest(16);
    qe_md5_sum(digest.data(), message.data(), static_cast<int>(size));
    out.bytes(digest);
    // The three sizes give digests of 20, 28 and 32 bytes; the vector is resized to match before
    // the final call writes into it.
    for (int bits : {160, 224, 256}) {
      std::unique_ptr<void, void (*)(void*)> ctx(qe_malloc(static_cast<std::uint32_t>(qe_sha_size)), qe_free);
      auto* sha = static_cast<QeShaContext*>(ctx.get());
      ASSERT_EQ(qe_sha_init(sha, bits), 0);
      // The split may fall anywhere from 0 to size, so either update can be empty and the first
      // can end in the middle of a block.
      const std::size_t first = in.below(size + 1);
      qe_sha_update(sha, message.data(), static_cast<unsigned>(first));
      qe_sha_update(sha, message.data() + first, static_cast<unsigned>(size - first));
      digest.resize(static_cast<std::size_t>(bits / 8));
      qe_sha_final(sha, digest.data());
      out.bytes(digest);
    }
  }
}

void base64(Outputs& out) {
  Inputs in(3);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (int size = 0; size < 200; size++) {
    const Bytes data = in.bytes(static_cast<std::size_t>(size));
    // Encoding needs four characters for every three bytes begun, plus a terminator. For size 4
    // that is 9, and 16 / 3 + 8 gives 13.
    std::vector<char> text(static_cast<std::size_t>(size) * 4 / 3 + 8);
    out.text(qe_base64_encode(text.data(), static_cast<int>(text.size()), data.data(), size));
    // Texts of the alphabet and a few strangers, as the decoder meets them.
    std::string garbled;
    // About one character in fifty is drawn from 1 to 128 instead of the alphabet. Zero is left
    // out because it would end the string early for the decoder.
    for (int i = 0; i < size; i++)
      garbled += in.below(50) ? kAlphabet[in.below(65)] : static_cast<char>(in.below(128) + 1);
    Bytes decoded(static_cast<std::size_t>(size) + 4);
    const int length = qe_base64_decode(decoded.data(), garbled.c_str(), static_cast<int>(decoded.size()));
    // The result is hashed even when it is negative, so the way a text is refused is pinned too.
    // Decoded bytes follow only for a positive length.
    out.number(static_cast<std::uint32_t>(length));
    if (length > 0) out.bytes(decoded.data(), static_cast<std::size_t>(length));
  }
}

// Whole, truncated and damaged streams of the peer's compressor; of each
// decode, the flags, both counts left and the bytes decoded.
void lzo(Outputs& out) {
  // The LZO library requires this call before its other functions.
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  Inputs in(4);
  std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
  for (int i = 0; i < 60; i++) {
    const Bytes data = in.redundant(static_cast<std::size_t>(in.below(5000)));
    // Data that does not compress grows, and the compressor is given no capacity to stop at, so
    // the buffer must hold the worst case. It is cut to the real length afterwards.
    Bytes stream(data.size() + data.size() / 16 + 64 + 3);
    lzo_uint length = 0;
    ASSERT_EQ(lzo1x_1_compress(data.data(), data.size(), stream.data(), &length, work.data()), LZO_E_OK);
    stream.resize(length);
    // Variant 0 is the whole stream, 1 is cut at a random point, 2 has bytes altered, and 3 is
    // whole but gets an output size that may be too small.
    for (int variant = 0; variant < 4; variant++) {
      Bytes input = stream;
      if (variant == 1) input.resize(in.below(input.size() + 1));
      if (variant == 2)
        for (int k = 0; k < 3; k++) {
          const std::size_t at = in.below(input.size());
          // The mask is 1 to 255, never 0, so each hit changes the byte it lands on.
          input[at] ^= static_cast<std::uint8_t>(1 + in.below(255));
        }
      const int out_size = variant == 3 ? static_cast<int>(in.below(data.size() + 1)) : static_cast<int>(data.size());
      // The padding is added after the cutting and damage, and the count passed as in_left leaves
      // it out: the decoder gets room to read past the end without taking it for stream data.
      input.resize(input.size() + QE_LZO_INPUT_PADDING);
      Bytes decoded(static_cast<std::size_t>(out_size) + QE_LZO_OUTPUT_PADDING);
      int in_left = static_cast<int>(input.size()) - QE_LZO_INPUT_PADDING, out_left = out_size;
      // The decoder updates both counts through their pointers, so this statement must come before
      // the two that hash them. What it produced is then out_size - out_left bytes.
      out.number(static_cast<std::uint32_t>(qe_lzo1x_decode(decoded.data(), &out_left, input.data(), &in_left)));
      out.number(static_cast<std::uint32_t>(in_left));
      out.number(static_cast<std::uint32_t>(out_left));
      out.bytes(decoded.data(), static_cast<std::size_t>(out_size - out_left));
    }
  }
}

void rescaling(Outputs& out) {
  Inputs in(5);
  for (int i = 0; i < 20000; i++) {
    // The rounding call gets b and c made non-negative: -(b + 1) turns -1 into 0 and -5 into 4,
    // and cannot overflow. Zero remains possible for both. The comparison and the gcd below take b
    // with its sign.
    const std::int64_t a = in.up_to_bits(63), b = in.up_to_bits(63), c = in.up_to_bits(63);
    for (QeRounding mode :
         {QE_ROUND_TOWARD_ZERO, QE_ROUND_AWAY_FROM_ZERO, QE_ROUND_DOWN, QE_ROUND_UP, QE_ROUND_NEAREST})
      out.number(static_cast<std::uint64_t>(qe_rescale_rnd(a, b < 0 ? -(b + 1) : b, c < 0 ? -(c + 1) : c, mode)));
    const QeFraction from = in.fraction(), to = in.fraction();
    out.number(static_cast<std::uint64_t>(qe_rescale_q(a, from, to)));
    out.number(static_cast<std::uint32_t>(qe_compare_ts(a, from, b, to)));
    out.number(static_cast<std::uint64_t>(qe_gcd(a, b)));
  }
}

void fractions(Outputs& out) {
  Inputs in(6);
  for (int i = 0; i < 20000; i++) {
    std::int32_t num = 0, den = 0;
    const std::int64_t n = in.up_to_bits(63), d = in.up_to_bits(63), limit_of_reduce = in.up_to_bits(31);
    out.number(static_cast<std::uint32_t>(qe_reduce(&num, &den, n, d, limit_of_reduce)));
    // Hashed whatever qe_reduce returned, so the fraction it leaves for an inexact result is
    // pinned too.
    out.fraction({num, den});
    const QeFraction x = in.fraction(), y = in.fraction(), z = in.fraction();
    out.fraction(qe_mul_q(x, y));
    out.fraction(qe_div_q(x, y));
    out.fraction(qe_add_q(x, y));
    out.fraction(qe_sub_q(x, y));
    // Only positive denominators go to this call. The draws happen either way, so a skipped call
    // does not shift later inputs.
    if (x.den > 0 && y.den > 0 && z.den > 0) out.number(static_cast<std::uint32_t>(qe_nearer_q(x, y, z)));
    // Half of the limits span the 31-bit range and half are below 1000, where the approximation
    // has to give up precision. Zero can occur.
    const auto limit = static_cast<std::int32_t>(in.below(2) ? in.below(1u << 31) : in.below(1000));
    const double scaled = in.scaled_double(), any = in.any_double();
    out.fraction(qe_d2q(scaled, limit));
    out.fraction(qe_d2q(any, limit));
  }
}

void float_formats(Outputs& out) {
  Inputs in(7);
  for (int i = 0; i < 20000; i++) {
    const std::uint64_t bits = in.next();
    out.real(qe_int2dbl(static_cast<std::int64_t>(bits)));
    out.number(std::bit_cast<std::uint32_t>(qe_int2flt(static_cast<std::int32_t>(bits))));
    const double value = in.below(2) ? in.any_double() : in.scaled_double();
    out.number(static_cast<std::uint64_t>(qe_dbl2int(value)));
    // The narrowing cannot overflow: scaled doubles stay below 2^123, and float reaches almost
    // 2^128.
    const auto single = static_cast<float>(in.scaled_double());
    out.number(static_cast<std::uint32_t>(qe_flt2int(single)));
    const QeExtendedFloat ext = qe_dbl2ext(value);
    // Hashed as it lies in memory, so the record's layout has to agree between targets, not just
    // its value.
    out.bytes(&ext, sizeof ext);
    QeExtendedFloat record;
    const Bytes raw = in.bytes(sizeof record);
    // Random bytes copied into the record reach encodings that qe_dbl2ext might never make.
    std::memcpy(&record, raw.data(), sizeof record);
    out.real(qe_ext2dbl(record));
  }
}

void least_squares(Outputs& out) {
  Inputs in(8);
  for (int run = 0; run < 40; run++) {
    const int n = 1 + static_cast<int>(in.below(QE_LLS_MAX_VARIABLES));
    auto ctx = std::make_unique<QeLeastSquares>();
    qe_init_lls(ctx.get(), n);
    // Every third run forgets nothing. The others use 1 - 2^-k with k from 1 to 10, from 0.5 to
    // 0.9990234375, all exact in a double.
    const double forget = run % 3 == 0 ? 1.0 : 1.0 - std::ldexp(1.0, -static_cast<int>(1 + in.below(10)));
    for (int t = 0; t < 200; t++) {
      double values[QE_LLS_MAX_VARIABLES + 1];
      // There are n + 1 values, one more than the variables. Dividing by a power of two just moves
      // the exponent, bringing magnitudes below 2^63.
      for (int k = 0; k <= n; k++) values[k] = in.scaled_double() / std::ldexp(1.0, 60);
      qe_update_lls(ctx.get(), values, forget);
    }
    const double pivot_floor = std::ldexp(1.0, -static_cast<int>(in.below(60)));
    qe_solve_lls(ctx.get(), pivot_floor, static_cast<int>(in.below(2)));
    // The arrays are hashed in full, including what lies beyond n variables, so those entries must
    // be defined as well.
    for (const auto& row : ctx->moments)
      for (double v : row) out.real(v);
    for (const auto& row : ctx->solutions)
      for (double v : row) out.real(v);
    for (double v : ctx->residual_energy) out.real(v);
    double inputs[QE_LLS_MAX_VARIABLES];
    for (double& v : inputs) v = in.scaled_double();
    for (int order = 0; order < n; order++) out.real(qe_evaluate_lls(ctx.get(), inputs, order));
  }
}

// The generator's numbers. Its normal pairs go through the platform's log,
// whose last bit is not the same everywhere (32-bit x86 takes it from the x87
// unit), so the random tests compare them with a model on each target instead.
void random_sources(Outputs& out) {
  Inputs in(9);
  for (int seed = 0; seed < 64; seed++) {
    QeLaggedFibonacci ctx{};
    qe_lfg_init(&ctx, static_cast<std::uint32_t>(in.next()));
    for (int slot = 8; slot < 64; slot++) out.number(ctx.ring[slot]);  // seeding leaves slots 0 to 7
    for (int i = 0; i < 1000; i++) out.number(qe_lfg_next(&ctx));
  }
}

void tables_and_text(Outputs& out) {
  out.bytes(hk_sqrt_tab, 256);
  out.bytes(hk_log2_tab, 256);
  out.bytes(qe_reverse, 256);
  Inputs in(10);
  for (int i = 0; i < 2000; i++) {
    // The text is released with qe_free, matching the allocator the library hands it out from. The
    // conditional picks the kind of value before drawing it, so the order of draws is fixed.
    std::unique_ptr<char, void (*)(void*)> text(qe_d2str(in.below(2) ? in.scaled_double() : in.any_double()), qe_free);
    ASSERT_NE(text, nullptr);
    out.text(text.get());
  }
}

// Both modes and directions of each cipher and key size, several blocks a
// call, the chaining vector after each call included.
void ciphers(Outputs& out) {
  Inputs in(11);
  for (int round = 0; round < 40; round++) {
    const int blocks = 1 + static_cast<int>(in.below(20));
    const Bytes data = in.bytes(static_cast<std::size_t>(blocks) * 16);
    for (int bits : {128, 192, 256}) {
      const Bytes key = in.bytes(static_cast<std::size_t>(bits / 8));
      for (int decrypt : {0, 1}) {
        std::unique_ptr<void, void (*)(void*)> storage(qe_malloc(static_cast<std::uint32_t>(qe_aes_size)), qe_free);
        auto* aes = static_cast<QeAesContext*>(storage.get());
        // The direction is given here and again in each qe_aes_crypt call, and the two agree. The
        // DES context below is set up once per key and serves both directions.
        ASSERT_EQ(qe_aes_init(aes, key.data(), bits, decrypt), 0);
        Bytes result(data.size()), iv = in.bytes(16);
        // With a null vector the blocks are not chained. The second call chains them and updates
        // iv in place, which is why iv is hashed after it.
        qe_aes_crypt(aes, result.data(), data.data(), blocks, nullptr, decrypt);
        out.bytes(result);
        qe_aes_crypt(aes, result.data(), data.data(), blocks, iv.data(), decrypt);
        out.bytes(result);
        out.bytes(iv);
      }
    }
    for (int bits : {64, 192}) {
      const Bytes key = in.bytes(static_cast<std::size_t>(bits / 8));
      QeDesContext des;
      ASSERT_EQ(qe_des_init(&des, key.data(), bits), 0);
      for (int decrypt : {0, 1}) {
        // DES blocks are 8 bytes, so these calls use the first half of data.
        Bytes result(static_cast<std::size_t>(blocks) * 8), iv = in.bytes(8);
        qe_des_crypt(&des, result.data(), data.data(), blocks, nullptr, decrypt);
        out.bytes(result);
        qe_des_crypt(&des, result.data(), data.data(), blocks, iv.data(), decrypt);
        out.bytes(result);
        out.bytes(iv);
      }
    }
    // Keys run from 1 to 300 bytes, so some are longer than RC4's 256-byte state. The length is
    // passed in bits.
    const Bytes key = in.bytes(1 + in.below(300));
    QeRc4Context rc4;
    ASSERT_EQ(qe_rc4_init(&rc4, key.data(), static_cast<int>(key.size() * 8)), 0);
    Bytes stream(data.size());
    qe_rc4_crypt(&rc4, stream.data(), data.data(), static_cast<int>(data.size()));
    out.bytes(stream);
  }
}

// The table's words, the queries, and every component's line read from random
// planes and written into clear ones.
void pixel_formats(Outputs& out) {
  Inputs in(12);
  // The margin lies before and after each plane, so an access a few bytes outside a line at the
  // edge stays within the buffer.
  constexpr int kLineSize = 512, kLines = 64, kMargin = 16;
  for (QePixelFormat id = 0; id < QE_PIX_FMT_COUNT; id++) {
    const QePixelFormatDescriptor& desc = qe_pix_fmt_descriptors[id];
    out.text(desc.format_name);
    out.number(desc.component_count);
    out.number(desc.chroma_w_shift);
    out.number(desc.chroma_h_shift);
    out.number(desc.format_flags);
    for (QePixelComponent c : desc.components) out.number(qe_pix_component_word(c));  // the bytes, in their order
    out.number(static_cast<std::uint32_t>(qe_get_bits_per_pixel(&desc)));
    out.number(static_cast<std::uint32_t>(qe_get_pix_fmt(desc.format_name)));
    if (desc.component_count == 0) continue;

    std::vector<Bytes> buffers(4);
    std::uint8_t* planes[4];
    const int line_sizes[4] = {kLineSize, kLineSize, kLineSize, kLineSize};
    for (int p = 0; p < 4; p++) {
      buffers[static_cast<std::size_t>(p)] = in.bytes(2 * kMargin + kLineSize * kLines);
      planes[p] = buffers[static_cast<std::size_t>(p)].data() + kMargin;
    }
    const std::uint8_t* const* readable = planes;
    for (int c = 0; c < desc.component_count; c++) {
      // The furthest pixel touched is 54 from the start of the line (23 + 31), so 512 bytes
      // suffice for up to 9 bytes a pixel. A count of zero is included.
      const int count = static_cast<int>(in.below(32)), x = static_cast<int>(in.below(24));
      const int y = static_cast<int>(in.below(kLines));
      std::vector<std::uint16_t> values(static_cast<std::size_t>(count) + 1);
      const int palette = (desc.format_flags & QE_PIX_FLAG_PALETTE) ? 1 : 0;
      qe::internal::read_component_line(values.data(), readable, line_sizes, &desc, x, y, c, count, palette);
      for (int i = 0; i < count; i++) out.number(values[static_cast<std::size_t>(i)]);

      // Fresh planes for every component keep the bits of one from covering for those of another.
      std::vector<Bytes> clear(4, Bytes(2 * kMargin + kLineSize * kLines, 0));
      std::uint8_t* clear_planes[4];
      for (int p = 0; p < 4; p++) clear_planes[p] = clear[static_cast<std::size_t>(p)].data() + kMargin;
      // The depth limits the values written: for depth 10 the draw is shifted by 54, leaving 0 to
      // 1023.
      const int depth = qe_pix_component_depth(desc.components[c]);
      for (int i = 0; i < count; i++)
        values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(in.next() >> (64 - depth));
      qe::internal::write_component_line(values.data(), clear_planes, line_sizes, &desc, x, y, c, count);
      // The whole plane is hashed, margins included, so a byte written outside the intended line
      // changes the digest.
      out.bytes(clear[static_cast<std::size_t>(qe_pix_component_plane(desc.components[c]))]);
    }
  }
}

// The keys are the names used in the data file. The map is ordered, so groups run, and their lines
// are written, in alphabetical order.
const std::map<std::string, void (*)(Outputs&)>& groups() {
  static const std::map<std::string, void (*)(Outputs&)> all = {
      {"checksums", checksums},       {"digests", digests},
      {"base64", base64},             {"lzo", lzo},
      {"rescaling", rescaling},       {"fractions", fractions},
      {"float_formats", float_formats}, {"least_squares", least_squares},
      {"random_sources", random_sources}, {"tables_and_text", tables_and_text},
      {"ciphers", ciphers},           {"pixel_formats", pixel_formats},
  };
  return all;
}

std::map<std::string, std::string> expected_lines() {
  const char* dir = std::getenv("QE_TEST_DATA_DIR");
  // The environment variable takes precedence over the directory compiled in. If the file cannot
  // be opened the map stays empty, and every group then fails its comparison.
  std::ifstream file(std::string(dir ? dir : QE_TEST_DATA_DIR) + "/target_outputs.txt");
  std::map<std::string, std::string> lines;
  std::string name, digest;
  while (file >> name >> digest) lines[name] = digest;
  return lines;
}

TEST(TargetOutputs, EqualThoseOfTheX86_64Build) {
  const std::map<std::string, std::string> expected = expected_lines();
  std::ostringstream written;
  for (const auto& [name, group] : groups()) {
    SCOPED_TRACE(name);
    Outputs out;
    group(out);
    // A failed ASSERT inside a group only returns from that group. Without this check the digest
    // of partial output would be compared, and could be written out as a new line.
    if (HasFatalFailure()) return;
    const std::string digest = out.hex();
    // Recorded before the comparison, which is an EXPECT and does not stop the loop. A run whose
    // digests differ therefore still collects a line for every group.
    written << name << " " << digest << "\n";
    const auto it = expected.find(name);
    EXPECT_TRUE(it != expected.end() && it->second == digest) << name << " gives " << digest;
  }
  if (const char* path = std::getenv("QE_TEST_WRITE_OUTPUTS")) std::ofstream(path) << written.str();
}

}  // namespace
