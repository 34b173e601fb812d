// Decodes arbitrary streams with both areas placed so that their 7 padding
// bytes end exactly at the end of an allocation: AddressSanitizer reports any
// access beyond what the decoder may touch. Each result is also compared with
// the byte-at-a-time model of the decoder.
//
// Input: two bytes choosing the output area's size (15 bits, little-endian)
// and the padding fill (top bit: 0x00 or 0xFF), then the stream.
#include "qeutil/lzo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/lzo_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t out_size = data[0] | static_cast<std::size_t>(data[1] & 0x7F) << 8;
  const int fill = (data[1] & 0x80) != 0 ? 0xFF : 0x00;
  const std::size_t in_size = size - 2;

  auto* in = static_cast<std::uint8_t*>(std::malloc(in_size + QE_LZO_INPUT_PADDING));
  auto* out = static_cast<std::uint8_t*>(std::malloc(out_size + QE_LZO_OUTPUT_PADDING));
  if (in == nullptr || out == nullptr) std::abort();
  if (in_size != 0) std::memcpy(in, data + 2, in_size);
  std::memset(in + in_size, fill, QE_LZO_INPUT_PADDING);

  int in_left = static_cast<int>(in_size);
  int out_left = static_cast<int>(out_size);
  const int flags = qe_lzo1x_decode(out, &out_left, in, &in_left);

  const lzo_model::Result want = lzo_model::decode(in, in_size, out_size);
  if (flags != want.flags || in_left != want.in_left || out_left != want.out_left) std::abort();
  if (!want.out.empty() && std::memcmp(out, want.out.data(), want.out.size()) != 0) std::abort();

  std::free(in);
  std::free(out);
  return 0;
}
