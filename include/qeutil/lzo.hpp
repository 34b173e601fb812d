/** @file
 * LZO1X decoding for C++, with the buffers' paddings checked.
 *
 * qe_lzo1x_decode copies in units of several bytes, so it may read up to
 * QE_LZO_INPUT_PADDING bytes past the end of its input and overwrite up to
 * QE_LZO_OUTPUT_PADDING bytes past the end of its output area. Here the input
 * and the output are qe::LzoInput and qe::LzoOutput: views of the first bytes of
 * a caller's buffer that can only be made when the buffer holds the padding
 * after them, so a decode can never reach outside the caller's buffers. A view
 * keeps the buffer's address, so it is made only from a buffer that outlives
 * the call, never from a temporary one, and the buffer must stay where it is
 * (a vector neither resized nor destroyed) while the view is used.
 *
 * @code
 *   std::vector<std::uint8_t> packed(size + qe::lzo_input_padding);   // read `size` bytes into it
 *   std::vector<std::uint8_t> plain(expected + qe::lzo_output_padding);
 *   auto in = qe::LzoInput::first(packed, size);
 *   auto out = qe::LzoOutput::first(plain, expected);
 *   qe::LzoResult r = qe::lzo1x_decode(*in, *out);  // both engaged: the vectors hold the paddings
 *   if (r.ok() && r.produced == expected) ...
 * @endcode
 *
 * @par Thread safety
 * Nothing is shared: any number of threads may decode at once, each into its
 * own output buffer. */
#ifndef QEUTIL_LZO_HPP
#define QEUTIL_LZO_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ranges>

#include "qeutil/bytes.hpp"
#include "qeutil/lzo.h"

namespace qe {

/** lzo_input_padding is the number of readable bytes that an LzoInput's buffer
 * holds after the stream. */
inline constexpr std::size_t lzo_input_padding = QE_LZO_INPUT_PADDING;

/** lzo_output_padding is the number of writable bytes that an LzoOutput's buffer
 * holds after the output area. */
inline constexpr std::size_t lzo_output_padding = QE_LZO_OUTPUT_PADDING;

/** lzo_areas_overlap is the flag of an LzoResult whose input and output buffers
 * overlap (paddings included): nothing was decoded. The C decoder's flags never
 * have this bit. */
inline constexpr int lzo_areas_overlap = 16;

/** LzoInput is a stream to decode: the first size() bytes of a buffer that has
 * lzo_input_padding readable bytes after them. */
class LzoInput {
 public:
  /** first(buffer, size) returns the first `size` bytes of `buffer`, or nothing
   * when `buffer` does not hold lzo_input_padding bytes after them. */
  [[nodiscard]] static std::optional<LzoInput> first(ByteView buffer, std::size_t size) noexcept {
    if (buffer.size() < lzo_input_padding || size > buffer.size() - lzo_input_padding) return std::nullopt;
    return LzoInput(buffer.data(), size);
  }

  /** A view of a temporary buffer would outlive it, so first takes none. */
  template <std::ranges::range R>
    requires(!std::ranges::borrowed_range<R>)
  static std::optional<LzoInput> first(R&&, std::size_t) = delete;

  /** data() returns the stream's first byte. */
  [[nodiscard]] const std::uint8_t* data() const noexcept { return data_; }
  /** size() returns the stream's length, padding not included. */
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  LzoInput(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  const std::uint8_t* data_;
  std::size_t size_;
};

/** LzoOutput is an area to decode into: the first size() bytes of a buffer that
 * has lzo_output_padding writable bytes after them. A decode may overwrite the
 * bytes after the last decoded one, in the area and in the padding. */
class LzoOutput {
 public:
  /** first(buffer, size) returns the first `size` bytes of `buffer`, or nothing
   * when `buffer` does not hold lzo_output_padding bytes after them. */
  [[nodiscard]] static std::optional<LzoOutput> first(MutableByteView buffer, std::size_t size) noexcept {
    if (buffer.size() < lzo_output_padding || size > buffer.size() - lzo_output_padding) return std::nullopt;
    return LzoOutput(buffer.data(), size);
  }

  /** A view of a temporary buffer would outlive it, so first takes none. */
  template <std::ranges::range R>
    requires(!std::ranges::borrowed_range<R>)
  static std::optional<LzoOutput> first(R&&, std::size_t) = delete;

  /** data() returns the area's first byte. */
  [[nodiscard]] std::uint8_t* data() const noexcept { return data_; }
  /** size() returns the area's length, padding not included. */
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  LzoOutput(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  std::uint8_t* data_;
  std::size_t size_;
};

/** LzoResult is what a decode reports. */
struct LzoResult {
  std::size_t produced; /**< bytes decoded, at the start of the output area */
  std::size_t consumed; /**< stream bytes taken in */
  int flags;            /**< 0 when the end marker was reached without a problem; else QE_LZO_* bits or lzo_areas_overlap */

  /** ok() tells whether the stream decoded completely, without a problem. */
  [[nodiscard]] constexpr bool ok() const noexcept { return flags == 0; }
  /** input_exhausted() tells whether the stream ended before its end marker. */
  [[nodiscard]] constexpr bool input_exhausted() const noexcept { return (flags & QE_LZO_INPUT_EXHAUSTED) != 0; }
  /** output_exhausted() tells whether the output area was too small. */
  [[nodiscard]] constexpr bool output_exhausted() const noexcept { return (flags & QE_LZO_OUTPUT_EXHAUSTED) != 0; }
  /** bad_reference() tells whether a match reached before the output area. */
  [[nodiscard]] constexpr bool bad_reference() const noexcept { return (flags & QE_LZO_BAD_REFERENCE) != 0; }
  /** malformed() tells whether the end marker or an opening run was malformed. */
  [[nodiscard]] constexpr bool malformed() const noexcept { return (flags & QE_LZO_MALFORMED) != 0; }
};

/** lzo1x_decode(in, out) decodes the LZO1X stream `in` into the area `out`
 * (qe_lzo1x_decode): every length and distance is checked against both, a copy
 * that does not fit is cut to what fits, and decoding stops at the first
 * problem, leaving what was decoded before it. Bytes after the end marker are
 * not consumed. The C decoder counts in int, so a stream or an area longer than
 * INT_MAX bytes is taken as its first INT_MAX bytes; the rest of it then serves
 * as padding. Buffers that overlap, paddings included, are refused with the
 * flag lzo_areas_overlap. */
[[nodiscard]] inline LzoResult lzo1x_decode(LzoInput in, LzoOutput out) noexcept {
  // std::less orders pointers into different objects too.
  const std::less<const std::uint8_t*> before;
  if (before(in.data(), out.data() + out.size() + lzo_output_padding) &&
      before(out.data(), in.data() + in.size() + lzo_input_padding))
    return {0, 0, lzo_areas_overlap};
  constexpr std::size_t most = std::numeric_limits<int>::max();
  const int in_size = static_cast<int>(in.size() < most ? in.size() : most);
  const int out_size = static_cast<int>(out.size() < most ? out.size() : most);
  int in_left = in_size, out_left = out_size;
  const int flags = qe_lzo1x_decode(out.data(), &out_left, in.data(), &in_left);
  return {static_cast<std::size_t>(out_size - out_left), static_cast<std::size_t>(in_size - in_left), flags};
}

}  // namespace qe

#endif  // QEUTIL_LZO_HPP
