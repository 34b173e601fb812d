// Differential fuzzing of the checksums: the byte-wise and four-table CRC
// contexts, whole and in pieces, against a bit-at-a-time register, and
// Adler-32 whole and in pieces against its definition. The message sits at the
// very end of its allocation and at a chosen misalignment, so any read past it
// is caught.
#include "qeutil/checksum.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::uint32_t width_mask(int width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

std::uint32_t byteswap(std::uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

std::uint32_t crc_bitwise(bool lsb_first, int width, std::uint32_t polynomial, std::uint32_t r,
                          const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; i++) {
    for (int k = 0; k < 8; k++) {
      if (lsb_first) {
        const std::uint32_t feedback = (r ^ (data[i] >> k)) & 1u;
        r >>= 1;
        if (feedback) r ^= polynomial;
      } else {
        const std::uint32_t feedback = ((r >> (width - 1)) ^ (data[i] >> (7 - k))) & 1u;
        r = (r << 1) & width_mask(width);
        if (feedback) r ^= polynomial;
      }
    }
  }
  return r;
}

std::uint32_t adler_reference(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return running;
  std::uint64_t a = running & 0xFFFF, b = running >> 16;
  for (std::size_t i = 0; i < size; i++) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return static_cast<std::uint32_t>(b << 16 | a);
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  // Header: flags, width, polynomial (4 bytes), start value (4 bytes), cut.
  constexpr std::size_t kHeader = 11;
  if (size < kHeader) return 0;
  const bool lsb_first = input[0] & 1;
  const std::size_t misalignment = (input[0] >> 1) & 7;
  const int width = 8 + input[1] % 25;
  std::uint32_t polynomial, start;
  std::memcpy(&polynomial, input + 2, 4);
  std::memcpy(&start, input + 6, 4);
  polynomial &= width_mask(width);
  const std::size_t length = size - kHeader;
  const std::size_t cut = length == 0 ? 0 : input[10] * length / 256;

  std::vector<std::uint8_t> storage(misalignment + length);
  if (length > 0) std::memcpy(storage.data() + misalignment, input + kHeader, length);
  const std::uint8_t* message = storage.data() + misalignment;

  QeCrcTable bytewise[257], four[1024];
  check(qe_crc_init(bytewise, lsb_first, width, polynomial, sizeof bytewise) == 0);
  check(qe_crc_init(four, lsb_first, width, polynomial, sizeof four) == 0);
  const std::uint32_t r0 = start & width_mask(width);
  const std::uint32_t value0 = lsb_first ? r0 : byteswap(r0 << (32 - width));
  const std::uint32_t whole = qe_crc(four, value0, message, length);
  check(qe_crc(bytewise, value0, message, length) == whole);
  check(qe_crc(four, qe_crc(four, value0, message, cut), message + cut, length - cut) == whole);
  const std::uint32_t r = crc_bitwise(lsb_first, width, polynomial, r0, message, length);
  check(whole == (lsb_first ? r : byteswap(r << (32 - width))));
  // Any 32-bit running value, also with bits outside the register, follows the
  // byte rule on T0 in both forms.
  std::uint32_t literal = start;
  for (std::size_t i = 0; i < length; i++) literal = bytewise[(literal ^ message[i]) & 0xFF] ^ (literal >> 8);
  check(qe_crc(four, start, message, length) == literal);
  check(qe_crc(bytewise, start, message, length) == literal);
  if (!lsb_first && width == 32 && polynomial == 0x04C11DB7u) {
    check(qe_crc(qe_crc_get_table(QE_CRC32_MSB_04C11DB7), value0, message, length) == whole);
  }

  const unsigned n = static_cast<unsigned>(length);
  const std::uint32_t adler = qe_adler32_update(start, message, n);
  check(adler == adler_reference(start, message, length));
  check(qe_adler32_update(qe_adler32_update(start, message, static_cast<unsigned>(cut)), message + cut,
                          static_cast<unsigned>(length - cut)) == adler);
  return 0;
}
