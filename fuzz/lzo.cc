// Decodes arbitrary streams with both areas placed so that their 7 padding
// bytes end exactly at the end of an allocation: AddressSanitizer reports any
// access beyond what the decoder may touch. Each result is also compared with
// the byte-at-a-time model of the decoder, and with a second decode whose
// input padding holds other bytes: the padding must never decide a result.
// The C++ views over the same buffers report the same counts and flags.
//
// Input: two bytes choosing the output area's size (15 bits, little-endian)
// and the padding fill (top bit: 0x00 or 0xFF), then the stream.
#include "qeutil/lzo.h"
#include "qeutil/lzo.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "../tests/lzo_model.h"

namespace {

struct Outcome {
  int flags;
  int in_left;
  int out_left;
};

Outcome decode(std::uint8_t* out, std::size_t out_size, const std::uint8_t* in, std::size_t in_size) {
  Outcome o;
  o.in_left = static_cast<int>(in_size);
  o.out_left = static_cast<int>(out_size);
  o.flags = qe_lzo1x_decode(out, &o.out_left, in, &o.in_left);
  return o;
}

// Bytes that read as every kind of instruction, unlike a plain fill.
constexpr std::uint8_t kMixedPadding[QE_LZO_INPUT_PADDING] = {0x11, 0x00, 0x0F, 0x40, 0x20, 0x10, 0x01};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t out_size = data[0] | static_cast<std::size_t>(data[1] & 0x7F) << 8;
  const int fill = (data[1] & 0x80) != 0 ? 0xFF : 0x00;
  const std::size_t in_size = size - 2;

  auto* in = static_cast<std::uint8_t*>(std::malloc(in_size + QE_LZO_INPUT_PADDING));
  auto* out = static_cast<std::uint8_t*>(std::malloc(out_size + QE_LZO_OUTPUT_PADDING));
  auto* again = static_cast<std::uint8_t*>(std::malloc(out_size + QE_LZO_OUTPUT_PADDING));
  if (in == nullptr || out == nullptr || again == nullptr) std::abort();
  if (in_size != 0) std::memcpy(in, data + 2, in_size);
  std::memset(in + in_size, fill, QE_LZO_INPUT_PADDING);

  const Outcome got = decode(out, out_size, in, in_size);
  const lzo_model::Result want = lzo_model::decode(in, in_size, out_size);
  if (got.flags != want.flags || got.in_left != want.in_left || got.out_left != want.out_left) std::abort();
  if (!want.out.empty() && std::memcmp(out, want.out.data(), want.out.size()) != 0) std::abort();

  std::memcpy(in + in_size, kMixedPadding, QE_LZO_INPUT_PADDING);
  const Outcome other = decode(again, out_size, in, in_size);
  if (other.flags != got.flags || other.in_left != got.in_left || other.out_left != got.out_left) std::abort();
  if (!want.out.empty() && std::memcmp(again, want.out.data(), want.out.size()) != 0) std::abort();

  const std::optional<qe::LzoInput> view_in =
      qe::LzoInput::first(std::span<const std::uint8_t>(in, in_size + QE_LZO_INPUT_PADDING), in_size);
  const std::optional<qe::LzoOutput> view_out =
      qe::LzoOutput::first(std::span<std::uint8_t>(again, out_size + QE_LZO_OUTPUT_PADDING), out_size);
  if (!view_in || !view_out) std::abort();
  const qe::LzoResult viewed = qe::lzo1x_decode(*view_in, *view_out);
  if (viewed.flags != got.flags || viewed.consumed != in_size - static_cast<std::size_t>(got.in_left) ||
      viewed.produced != out_size - static_cast<std::size_t>(got.out_left))
    std::abort();
  if (!want.out.empty() && std::memcmp(again, want.out.data(), want.out.size()) != 0) std::abort();

  std::free(in);
  std::free(out);
  std::free(again);
  return 0;
}
