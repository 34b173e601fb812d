/** @file
 * Adler-32 and CRCs for C++: qe::adler32, qe::crc32 and qe::Crc.
 *
 * @code
 * std::uint32_t a = qe::adler32(bytes);                   // RFC 1950, from 1
 * std::uint32_t c = qe::crc32(bytes);                     // equals zlib's crc32(0, ...)
 * c = qe::crc32(more, c);                                 // continues it
 * const auto crc16 = qe::Crc::create({16, 0x1021, false, 0xFFFF, 0});  // CRC-16/IBM-3740
 * std::uint32_t check = crc16->checksum("123456789");     // 0x29B1
 * @endcode
 *
 * Every function here only reads its inputs: a qe::Crc may serve any number of
 * threads at once. */
#ifndef QEUTIL_CHECKSUM_HPP
#define QEUTIL_CHECKSUM_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "qeutil/bytes.hpp"
#include "qeutil/checksum.h"

namespace qe {

/** adler32 returns the Adler-32 running value `start` (1 for a new checksum)
 * with `bytes` added: the checksum of RFC 1950, which equals zlib's
 * `adler32(start, ...)`. */
[[nodiscard]] inline std::uint32_t adler32(ByteView bytes, std::uint32_t start = 1) noexcept {
  detail::for_each_piece<unsigned int>(bytes, [&start](const std::uint8_t* data, unsigned int size) {
    start = qe_adler32_update(start, data, size);
  });
  return start;
}

/** crc32 returns the CRC-32 of IEEE 802.3 (the CRC of zlib, gzip and PNG) of
 * `bytes` continued from the value `start`, which is 0 for a new checksum or
 * the result over the bytes before: it equals zlib's `crc32(start, ...)`. */
[[nodiscard]] inline std::uint32_t crc32(ByteView bytes, std::uint32_t start = 0) noexcept {
  if (bytes.empty()) return start;
  // The library's reflected CRC applies neither the initial nor the final
  // inversion; zlib's value has both.
  return ~qe_crc(qe_crc_get_table(QE_CRC32_LSB_EDB88320), ~start, bytes.data(), bytes.size());
}

/** CrcModel describes a CRC as the CRC catalogues do, with the polynomial in
 * normal form and register values as written there. Input and output are
 * either both reflected or neither. */
struct CrcModel {
  /** The width in bits, 8 to 32. */
  int width = 32;
  /** The generator polynomial in normal form, without its x^width term
   * (0x04C11DB7 for CRC-32, also when `reflected`). */
  std::uint32_t polynomial = 0x04C11DB7;
  /** Whether bytes enter least significant bit first and the result is read
   * reflected (the catalogues' refin and refout). */
  bool reflected = true;
  /** The register's value before the first byte. */
  std::uint32_t init = 0;
  /** The value XORed into the register to give the result. */
  std::uint32_t xorout = 0;
};

/** Crc computes one CRC of any width from 8 to 32, described by a CrcModel,
 * through the library's four-table form (4 KiB inside the object). */
class Crc {
 public:
  /** Returns the CRC of `model`, or nothing when its width is outside 8 to 32
   * or its polynomial, init or xorout does not fit in the width. */
  [[nodiscard]] static std::optional<Crc> create(const CrcModel& model) noexcept {
    if (model.width < 8 || model.width > 32) return std::nullopt;
    const std::uint32_t mask = width_mask(model.width);
    if ((model.polynomial | model.init | model.xorout) & ~mask) return std::nullopt;
    Crc crc(model);
    // The library takes a least-significant-bit-first polynomial reflected.
    const std::uint32_t polynomial = model.reflected ? reflect(model.polynomial, model.width) : model.polynomial;
    if (qe_crc_init(crc.table_.data(), model.reflected ? 1 : 0, model.width, polynomial,
                    static_cast<int>(sizeof crc.table_)) != 0) {
      return std::nullopt;
    }
    return crc;
  }

  /** Returns the CRC of `bytes` as the catalogue states it: started from init,
   * finished with xorout ("123456789" gives the catalogue's check value). */
  [[nodiscard]] std::uint32_t checksum(ByteView bytes) const noexcept { return finish(update(start(), bytes)); }

  /** Returns the running value that stands for the register's init; pass it
   * to update() and the last one's result to finish(). */
  [[nodiscard]] std::uint32_t start() const noexcept {
    return model_.reflected ? reflect(model_.init, model_.width) : to_running(model_.init);
  }

  /** Returns the running value `running` with `bytes` fed in. Running values
   * are those of qe_crc (see qeutil/checksum.h): the register itself for a
   * reflected CRC, shifted to the top and byte-reversed otherwise. */
  [[nodiscard]] std::uint32_t update(std::uint32_t running, ByteView bytes) const noexcept {
    return bytes.empty() ? running : qe_crc(table_.data(), running, bytes.data(), bytes.size());
  }

  /** Returns the CRC for the running value `running`, with xorout applied. */
  [[nodiscard]] std::uint32_t finish(std::uint32_t running) const noexcept {
    const std::uint32_t reg = model_.reflected ? running & width_mask(model_.width) : from_running(running);
    return reg ^ model_.xorout;
  }

  /** Returns the model that the CRC was made from. */
  [[nodiscard]] const CrcModel& model() const noexcept { return model_; }

 private:
  explicit Crc(const CrcModel& model) noexcept : model_(model), table_{} {}

  static constexpr std::uint32_t width_mask(int width) noexcept {
    return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  }
  static constexpr std::uint32_t byte_reverse(std::uint32_t x) noexcept {
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
  }
  /// The low `width` bits of `x` in the opposite order.
  static constexpr std::uint32_t reflect(std::uint32_t x, int width) noexcept {
    std::uint32_t reflected = 0;
    for (int bit = 0; bit < width; bit++) reflected |= ((x >> bit) & 1u) << (width - 1 - bit);
    return reflected;
  }
  /// A most-significant-bit-first register as the library's running value.
  [[nodiscard]] std::uint32_t to_running(std::uint32_t reg) const noexcept {
    return byte_reverse(reg << (32 - model_.width));
  }
  [[nodiscard]] std::uint32_t from_running(std::uint32_t running) const noexcept {
    return byte_reverse(running) >> (32 - model_.width);
  }

  CrcModel model_;
  std::array<QeCrcTable, 1024> table_;
};

}  // namespace qe

#endif  // QEUTIL_CHECKSUM_HPP
