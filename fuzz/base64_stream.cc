// Decodes any bytes as Base64 text the way the tool's base64 -d does, once in
// one piece and once in small pieces whose size the first byte chooses: both
// must give the same bytes and the same verdict, and never more than three
// bytes for four characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base64_stream.h"

namespace {

struct Outcome {
  std::string bytes;
  bool valid = true;
  std::string problem;
};

Outcome decode(const char* text, std::size_t size, bool ignore_garbage, std::size_t piece) {
  qetool::Base64TextDecoder decoder(ignore_garbage, piece);
  Outcome outcome;
  for (std::size_t at = 0;; at += piece) {
    const std::size_t take = at < size ? (size - at < piece ? size - at : piece) : 0;
    for (std::size_t i = 0; i < take; ++i) decoder.space()[i] = text[at + i];
    const bool valid = take > 0 ? decoder.decode(take) : decoder.finish();
    outcome.bytes.append(decoder.bytes().begin(), decoder.bytes().end());
    if (!valid) {
      outcome.valid = false;
      outcome.problem = decoder.problem();
      return outcome;
    }
    if (take == 0) return outcome;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool ignore_garbage = (data[0] & 0x80) != 0;
  const std::size_t piece = (data[0] & 0x3F) + 1u;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const Outcome whole = decode(text, size - 1, ignore_garbage, size);
  const Outcome cut = decode(text, size - 1, ignore_garbage, piece);
  if (whole.bytes != cut.bytes || whole.valid != cut.valid || whole.problem != cut.problem) std::abort();
  if (whole.bytes.size() > (size - 1) / 4 * 3 + 2) std::abort();
  if (whole.valid == !whole.problem.empty()) std::abort();
  return 0;
}
