// LZO1X decoding from one complete input area into one caller-provided output
// area, checking every length and distance against both.
//
// Bounds: every copy is checked exactly before it runs, and a copy that does not
// fit is cut to what fits and done byte-exact. A copy that fits may move up to
// 7 bytes more than it needs (whole 4-, 8- or 16-byte units). The one to three
// bytes that follow an instruction's first byte are read before the position is
// checked against the input's end, which then stops the instruction; at worst
// they are the first 3 bytes of the padding. No path reaches further than 7
// bytes past the end of either area, which is the padding the caller provides.
#include "qeutil/lzo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "internal/bytes.h"

namespace {

using std::size_t;
using u8 = std::uint8_t;

constexpr int kInputExhausted = QE_LZO_INPUT_EXHAUSTED;
constexpr int kOutputExhausted = QE_LZO_OUTPUT_EXHAUSTED;
constexpr int kBadReference = QE_LZO_BAD_REFERENCE;
constexpr int kMalformed = QE_LZO_MALFORMED;

static_assert(QE_LZO_INPUT_PADDING == 7 && QE_LZO_OUTPUT_PADDING == 7,
              "the overreach of the copies below is at most 7 bytes");

// A far match at this distance is the end marker; its length field must be 1.
constexpr size_t kEndMarkerDistance = 16384;

// Saturating a length extension here cannot change a result: every length
// beyond it exceeds any area an int can describe, and is cut the same way.
constexpr size_t kMaxZeroBytes = (std::numeric_limits<size_t>::max() / 2) / 255;
constexpr size_t kSaturatedLength = std::numeric_limits<size_t>::max() / 2;

// The smallest multiple of a short distance that is at least 8: after 8 bytes
// of a pattern with distance d, copying from that far back moves whole
// 8-byte units that never overlap and still repeat the pattern.
constexpr auto kPatternPeriod = [] {
  std::array<std::uint8_t, 8> period{};
  for (unsigned d = 1; d < 8; ++d) period[d] = static_cast<std::uint8_t>((8 + d - 1) / d * d);
  return period;
}();
static_assert(kPatternPeriod[3] == 9 && kPatternPeriod[7] == 14);

inline void copy4(u8* d, const u8* s) { std::memcpy(d, s, 4); }
inline void copy8(u8* d, const u8* s) { std::memcpy(d, s, 8); }
inline void copy16(u8* d, const u8* s) { std::memcpy(d, s, 16); }

// Copies n >= 1 bytes from s to d in whole units, moving at most 7 bytes more;
// s must lie at least 16 bytes before d or in another buffer.
inline void copy_units(u8* d, const u8* s, size_t n) {
  if (n <= 8) {
    copy8(d, s);
    return;
  }
  size_t k = 0;
  do {
    copy16(d + k, s + k);
    k += 16;
  } while (k + 8 < n);
  if (k < n) copy8(d + k, s + k);
}

// Repeats the bytes before d over n >= 1 bytes at d, as a forward byte-by-byte
// copy from d - dist would, writing at most 7 bytes more than n.
inline void copy_back_units(u8* d, size_t dist, size_t n) {
  const u8* s = d - dist;
  if (n <= 8 && dist >= 8) {
    // The common case: a near match, one unit.
    copy8(d, s);
    return;
  }
  if (dist >= 16) {
    copy_units(d, s, n);
    return;
  }
  u8* const end = d + n;
  if (dist == 1) {
    const std::uint64_t fill = s[0] * std::uint64_t{0x0101010101010101};
    do {
      qe::internal::store<std::uint64_t>(d, fill);
      d += 8;
    } while (d < end);
    return;
  }
  if (dist < 8) {
    // Units no longer than the distance, so that each reads only bytes the
    // units before it have written.
    if (dist >= 4) {
      copy4(d, s);
      copy4(d + 4, s + 4);
    } else {
      for (int i = 0; i < 8; i += 2) std::memcpy(d + i, s + i, 2);
    }
    s = d + 8 - kPatternPeriod[dist];
    d += 8;
    if (d >= end) return;
  }
  do {
    copy8(d, s);
    d += 8;
    s += 8;
  } while (d < end);
}

class Lzo1xDecoder {
 public:
  Lzo1xDecoder(u8* out, size_t out_size, const u8* in, size_t in_size)
      : ip_(in), in_end_(in + in_size), op_(out), out_begin_(out), out_end_(out + out_size) {}

  int run();

  // The input bytes not consumed; the last instruction may have been read
  // from the padding, which counts as none.
  size_t input_left() const { return ip_ < in_end_ ? static_cast<size_t>(in_end_ - ip_) : 0; }
  size_t output_left() const { return static_cast<size_t>(out_end_ - op_); }

 private:
  unsigned next_byte() { return *ip_++; }
  // The two bytes after a medium or far match's first byte, as 14 distance
  // bits above 2 trailing-literal bits.
  unsigned next_le16() {
    const unsigned v = qe::internal::load_le16(ip_);
    ip_ += 2;
    return v;
  }

  bool input_holds(size_t n) const { return ip_ <= in_end_ && n <= static_cast<size_t>(in_end_ - ip_); }
  size_t output_room() const { return static_cast<size_t>(out_end_ - op_); }

  size_t read_length_extension();
  void copy_literals(size_t n);
  void copy_trailing_literals(unsigned t);
  void copy_literals_cut(size_t n);
  void copy_match(size_t n, size_t dist);

  const u8* ip_;
  const u8* const in_end_;
  u8* op_;
  u8* const out_begin_;
  u8* const out_end_;
  int flags_ = 0;
};

// Zero bytes each add 255 and the first non-zero byte ends the extension. An
// input used up inside it ends it as if the next byte were 1.
inline size_t Lzo1xDecoder::read_length_extension() {
  size_t zeros = 0;
  unsigned last;
  for (;;) {
    if (ip_ >= in_end_) {
      flags_ |= kInputExhausted;
      last = 1;
      break;
    }
    last = next_byte();
    if (last != 0) break;
    ++zeros;
  }
  if (zeros > kMaxZeroBytes) return kSaturatedLength;
  return zeros * 255 + last;
}

inline void Lzo1xDecoder::copy_literals(size_t n) {
  if (input_holds(n) && n <= output_room()) [[likely]] {
    copy_units(op_, ip_, n);
    ip_ += n;
    op_ += n;
  } else {
    copy_literals_cut(n);
  }
}

inline void Lzo1xDecoder::copy_trailing_literals(unsigned t) {
  if (input_holds(t) && t <= output_room()) [[likely]] {
    copy4(op_, ip_);
    ip_ += t;
    op_ += t;
  } else {
    copy_literals_cut(t);
  }
}

// A literal copy that does not fit: cut to the input left (none if the
// position is already past the end), then to the output room, and copy exactly.
void Lzo1xDecoder::copy_literals_cut(size_t n) {
  if (!input_holds(n)) {
    n = ip_ < in_end_ ? static_cast<size_t>(in_end_ - ip_) : 0;
    flags_ |= kInputExhausted;
  }
  if (n > output_room()) {
    n = output_room();
    flags_ |= kOutputExhausted;
  }
  std::memcpy(op_, ip_, n);
  ip_ += n;
  op_ += n;
}

inline void Lzo1xDecoder::copy_match(size_t n, size_t dist) {
  // Every distance the format can express is at least 1, so the source always
  // lies before the output position; it must not lie before the area.
  if (dist > static_cast<size_t>(op_ - out_begin_)) [[unlikely]] {
    flags_ |= kBadReference;
    return;
  }
  if (n <= output_room()) [[likely]] {
    copy_back_units(op_, dist, n);
  } else {
    n = output_room();
    flags_ |= kOutputExhausted;
    const u8* const src = op_ - dist;
    for (size_t i = 0; i < n; ++i) op_[i] = src[i];
  }
  op_ += n;
}

// An instruction is carried out only when all its bytes lie inside the input,
// and after a copy that was cut short the next byte is consumed but not
// decoded: nothing is read from the padding as if it were stream, so a flag
// always names a fault of the stream or of an area, never an echo of one.
int Lzo1xDecoder::run() {
  const bool input_empty = ip_ == in_end_;
  unsigned x = next_byte();
  // The trailing-literal count of the last match; it selects what a byte
  // below 16 means. 0 at the start and after a literal run.
  unsigned state = 0;

  if (x > 17) {
    // An opening literal run of 1 to 238 bytes.
    const size_t n = x - 17;
    copy_literals(n);
    x = next_byte();
    if (ip_ > in_end_) flags_ |= kInputExhausted;
    if (flags_ == 0 && x < 16) {
      // After 1 to 3 literals, a short match follows as after a match with
      // that many trailing literals; after more, the only reading left is a
      // match reaching 2049 bytes back, before the start of the output.
      if (n >= 4) {
        flags_ |= kMalformed;
      } else {
        state = static_cast<unsigned>(n);
      }
    }
  } else if (input_empty) {
    flags_ |= kInputExhausted;
  }

  while (flags_ == 0) {
    size_t n;
    size_t dist;
    unsigned t;
    if (x >= 64) {
      // Near match: 3 to 8 bytes, up to 2048 back.
      const unsigned b = next_byte();
      n = (x >> 5) + 1;
      dist = 1 + ((x >> 2) & 7) + 8 * size_t{b};
      t = x & 3;
    } else if (x >= 32) {
      // Medium match: up to 16384 back.
      n = x & 31;
      if (n == 0) {
        n = 31 + read_length_extension();
        if (flags_ != 0) break;
      }
      n += 2;
      const unsigned v = next_le16();
      dist = 1 + (v >> 2);
      t = v & 3;
    } else if (x >= 16) {
      // Far match: 16385 to 49151 back, or the end marker.
      n = x & 7;
      if (n == 0) {
        n = 7 + read_length_extension();
        if (flags_ != 0) break;
      }
      const unsigned v = next_le16();
      dist = kEndMarkerDistance + (size_t{x & 8} << 11) + (v >> 2);
      if (dist == kEndMarkerDistance) {
        if (ip_ > in_end_) {
          flags_ |= kInputExhausted;
        } else if (n != 1) {
          flags_ |= kMalformed;
        }
        break;
      }
      n += 2;
      t = v & 3;
    } else if (state == 0) {
      // Literal run of 3 or more bytes.
      n = x;
      if (n == 0) {
        n = 15 + read_length_extension();
        if (flags_ != 0) break;
      }
      n += 3;
      copy_literals(n);
      x = next_byte();
      if (flags_ != 0) break;
      if (x >= 16) continue;
      // Directly after a literal run, a byte below 16 is a 3-byte match
      // from 2049 to 3072 back.
      const unsigned b = next_byte();
      n = 3;
      dist = 2049 + (x >> 2) + 4 * size_t{b};
      t = x & 3;
    } else {
      // Short match after trailing literals: 2 bytes, up to 1024 back.
      const unsigned b = next_byte();
      n = 2;
      dist = 1 + (x >> 2) + 4 * size_t{b};
      t = x & 3;
    }
    if (ip_ > in_end_) [[unlikely]] {
      flags_ |= kInputExhausted;
      break;
    }
    copy_match(n, dist);
    copy_trailing_literals(t);
    state = t;
    x = next_byte();
  }
  return flags_;
}

size_t entry_count(int count) { return count > 0 ? static_cast<size_t>(count) : 0; }

}  // namespace

int qe_lzo1x_decode(void* out_area, int* out_left, const void* in_data, int* in_left) {
  Lzo1xDecoder decoder(static_cast<u8*>(out_area), entry_count(*out_left),
                       static_cast<const u8*>(in_data), entry_count(*in_left));
  const int flags = decoder.run();
  *in_left = static_cast<int>(decoder.input_left());
  *out_left = static_cast<int>(decoder.output_left());
  return flags;
}

void qe_memcpy_backptr(uint8_t* target, int distance, int run_length) {
  if (distance < 1 || run_length < 0) return;
  const size_t dist = static_cast<size_t>(distance);
  const size_t n = static_cast<size_t>(run_length);
  if (dist == 1) {
    std::memset(target, target[-1], n);
    return;
  }
  // Each 2-byte move reads what the moves before it wrote, which keeps the
  // byte-by-byte meaning for every distance of 2 or more.
  const u8* const src = target - dist;
  const size_t head = n > 4 ? 12 : 4;
  for (size_t i = 0; i < head; i += 2) std::memcpy(target + i, src + i, 2);
  if (n <= 12) return;
  // From here, blocks that double in size: the gap between source and
  // destination is always a whole number of pattern periods and never less
  // than the block, so each block is one non-overlapping move.
  const u8* const from = src + 12;
  u8* to = target + 12;
  size_t remaining = n - 12;
  size_t block = dist;
  while (remaining > block) {
    std::memcpy(to, from, block);
    to += block;
    remaining -= block;
    block *= 2;
  }
  std::memcpy(to, from, remaining);
}
