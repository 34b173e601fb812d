// Decodes arbitrary bytes as Base64 text into buffers of exactly the capacity
// passed, so that any write past it trips ASan, and in place; checks the
// decoder against the character-at-a-time rule, and round-trips the same bytes
// through the encoder. The C++ decoder reads the same bytes as a text with its
// length, in one piece and in small ones, and must agree with the rule too.
// In a build with processor paths each input runs on each Base64 kernel in
// turn: the default choice, the AVX2 one alone and the portable code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cpu_paths.h"
#include "qeutil/base64.h"
#include "qeutil/base64.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::unique_ptr<std::uint8_t[]> exact(std::size_t size) { return std::make_unique<std::uint8_t[]>(size); }

int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The decoding rule, one character at a time.
int model_decode(std::uint8_t* dest, const char* text, int dest_size) {
  std::uint32_t accumulator = 0;
  int written = 0;
  for (std::size_t i = 0; text[i] != '\0' && text[i] != '='; i++) {
    const int value = value_of(static_cast<unsigned char>(text[i]));
    if (value < 0) return -1;
    accumulator = accumulator << 6 | static_cast<std::uint32_t>(value);
    if (i % 4 != 0 && written < dest_size)
      dest[written++] = static_cast<std::uint8_t>(accumulator >> (6 - 2 * (i % 4)));
  }
  return written;
}

void decode_at(const char* text, int dest_size) {
  auto out = exact(static_cast<std::size_t>(dest_size));
  auto model = exact(static_cast<std::size_t>(dest_size));
  const int result = qe_base64_decode(out.get(), text, dest_size);
  check(result == -1 || (result >= 0 && result <= dest_size));
  check(result == model_decode(model.get(), text, dest_size));
  // Both buffers start zeroed, so they agree everywhere, also after a failure
  // and also past the bytes written.
  check(std::memcmp(out.get(), model.get(), static_cast<std::size_t>(dest_size)) == 0);
}

// Decoding with the text's own bytes as the destination gives what the rule
// gives on a separate copy, laid over the text.
void decode_in_place(const char* text, std::size_t size, int dest_size) {
  auto in_place = exact(size + 1), expected = exact(size + 1);
  std::memcpy(in_place.get(), text, size + 1);
  std::memcpy(expected.get(), text, size + 1);
  const int result = qe_base64_decode(in_place.get(), reinterpret_cast<const char*>(in_place.get()), dest_size);
  check(result == model_decode(expected.get(), text, dest_size));
  check(std::memcmp(in_place.get(), expected.get(), size + 1) == 0);
}

void decode_arbitrary(const std::uint8_t* data, std::size_t size) {
  // The text and its NUL in exactly size + 1 bytes: reading past the NUL trips ASan.
  auto copy = exact(size + 1);
  if (size != 0) std::memcpy(copy.get(), data, size);
  const char* text = reinterpret_cast<const char*>(copy.get());
  const int full = static_cast<int>(size / 4 * 3 + 2);
  for (int dest_size : {0, 1, 2, 3, 4, full / 2, full - 1, full}) {
    if (dest_size <= full) decode_at(text, dest_size);
  }
  decode_in_place(text, size, std::min(full, static_cast<int>(size + 1)));
}

void round_trip(const std::uint8_t* data, std::size_t size) {
  const int n = static_cast<int>(size);
  const std::size_t length = 4 * ((size + 2) / 3);
  auto text = exact(length + 1);
  char* chars = reinterpret_cast<char*>(text.get());
  // One byte short of the NUL: refused, and the zeroed buffer stays as it was.
  check(qe_base64_encode(chars, static_cast<int>(length), data, n) == nullptr);
  for (std::size_t i = 0; i <= length; i++) check(chars[i] == '\0');
  check(qe_base64_encode(chars, static_cast<int>(length + 1), data, n) == chars);
  check(std::strlen(chars) == length);
  auto back = exact(size);
  check(qe_base64_decode(back.get(), chars, n) == n);
  check(size == 0 || std::memcmp(back.get(), data, size) == 0);
}

// The bytes as a text with its length, exactly as long as that (ASan trips on
// a read past it): nothing for a NUL anywhere, else what the rule decodes.
void decode_with_length(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> text(data, data + size);
  const std::string_view view(text.data(), text.size());
  const auto decoded = qe::base64_decode(view);
  std::optional<std::vector<std::uint8_t>> expected;
  if (view.find('\0') == std::string_view::npos) {
    const std::string terminated(view);
    std::vector<std::uint8_t> model(size / 4 * 3 + 2);
    const int result = model_decode(model.data(), terminated.c_str(), static_cast<int>(model.size()));
    if (result >= 0) expected.emplace(model.begin(), model.begin() + result);
  }
  check(decoded == expected);
  for (std::size_t piece : {4u, 8u, 12u}) check(qe::detail::base64_decode_in_pieces(view, piece) == expected);
  const auto back = qe::base64_decode(qe::base64_encode(qe::ByteView(std::span(data, size))));
  check(back && std::equal(back->begin(), back->end(), data, data + size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const auto run = [data, size] {
    decode_arbitrary(data, size);
    round_trip(data, size);
    decode_with_length(data, size);
  };
#if QE_CPU_PATHS_BUILT
  using qe::internal::CpuPathSet;
  for (const CpuPathSet allowed : {~CpuPathSet{0}, ~qe::internal::kCpuBase64_512, CpuPathSet{0}}) {
    qe::internal::cpu_paths_mask(allowed);
    run();
  }
  qe::internal::cpu_paths_mask(~CpuPathSet{0});
#else
  run();
#endif
  return 0;
}
