// Bit images as a file would hold them: each 10 bytes of input are an
// extended record, and their first 8 and 4 bytes also a double's and a
// float's pattern. Whatever the decoders produce, the encoders give back
// exactly (zeros and NaNs in their one form each).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qeutil/float_format.h"

namespace {

std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void check_record(const std::uint8_t* bytes) {
  QeExtendedFloat record;
  std::memcpy(&record, bytes, sizeof record);
  const double d = qe_ext2dbl(record);
  if (std::isnan(d)) {
    check(bits_of(d) == 0x7FF8000000000000);
    return;
  }
  // A double comes back through its record unchanged, -0.0 as +0.0.
  const double back = qe_ext2dbl(qe_dbl2ext(d));
  check(bits_of(back) == bits_of(d == 0 ? 0.0 : d));
}

void check_patterns(const std::uint8_t* bytes) {
  std::int64_t p64;
  std::int32_t p32;
  std::memcpy(&p64, bytes, sizeof p64);
  std::memcpy(&p32, bytes, sizeof p32);
  const double d = qe_int2dbl(p64);
  const float f = qe_int2flt(p32);
  check(std::isnan(d) ? qe_dbl2int(d) == 0x7FF0000000000001 : d == 0 ? qe_dbl2int(d) == 0 : qe_dbl2int(d) == p64);
  check(std::isnan(f) ? qe_flt2int(f) == 0x7F800001 : f == 0 ? qe_flt2int(f) == 0 : qe_flt2int(f) == p32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + 10 <= size; at += 10) {
    check_record(data + at);
    check_patterns(data + at);
  }
  return 0;
}
