// Differential fuzzing of the checksums: the byte-wise and four-table CRC
// contexts, whole and in pieces, against a bit-at-a-time register, the
// predefined CRCs against their tables' byte rule, and
// Adler-32 whole and in pieces against its definition. The message sits at the
// very end of its allocation and at a chosen misalignment, so any read past it
// is caught.
#include "qeutil/checksum.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/checksum_reference.h"

namespace {

using checksum_reference::byteswap;
using checksum_reference::crc_bitwise;
using checksum_reference::width_mask;
constexpr auto adler_reference = checksum_reference::adler;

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
  // The predefined tables, which fold from far shorter messages, follow the
  // byte rule on their own T0 too.
  for (QePredefinedCrc id = 0; id < QE_PREDEFINED_CRC_COUNT; id++) {
    const QeCrcTable* t0 = qe_crc_get_table(id);
    std::uint32_t expected = start;
    for (std::size_t i = 0; i < length; i++) expected = t0[(expected ^ message[i]) & 0xFF] ^ (expected >> 8);
    check(qe_crc(t0, start, message, length) == expected);
  }

  const unsigned n = static_cast<unsigned>(length);
  const std::uint32_t adler = qe_adler32_update(start, message, n);
  check(adler == adler_reference(start, message, length));
  check(qe_adler32_update(qe_adler32_update(start, message, static_cast<unsigned>(cut)), message + cut,
                          static_cast<unsigned>(length - cut)) == adler);
  return 0;
}
