// Helpers shared by the MD5 and SHA tests: OpenSSL as the oracle, random
// messages, random ways of cutting a message into pieces, misaligned copies.
#ifndef QEUTIL_TESTS_HASH_TESTING_H
#define QEUTIL_TESTS_HASH_TESTING_H

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform_testing.h"

namespace hash_testing {

// A context of exactly `size` heap bytes (the size the library exports), so
// that the sanitizer build catches any use beyond it.
template <typename Context>
class ExactSizeContext {
 public:
  explicit ExactSizeContext(int size) : storage_(std::malloc(static_cast<std::size_t>(size))) {}
  ~ExactSizeContext() { std::free(storage_); }
  ExactSizeContext(const ExactSizeContext&) = delete;
  ExactSizeContext& operator=(const ExactSizeContext&) = delete;
  Context* get() { return static_cast<Context*>(storage_); }

 private:
  void* storage_;
};

using Bytes = std::vector<std::uint8_t>;

inline Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string hex(const Bytes& bytes) {
  std::string out;
  char digits[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

inline Bytes from_hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline Bytes oracle_digest(const EVP_MD* md, const std::uint8_t* data, std::size_t size) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1) return {};
  out.resize(length);
  return out;
}

inline Bytes oracle_digest(const EVP_MD* md, const Bytes& message) {
  return oracle_digest(md, message.data(), message.size());
}

// A random number from 0 to n - 1.
inline std::size_t random_below(std::mt19937_64& rng, std::size_t n) { return static_cast<std::size_t>(rng() % n); }

inline Bytes random_bytes(std::mt19937_64& rng, std::size_t size) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Piece sizes summing to `total`, mixing the sizes where buffering goes wrong
// (empty, single bytes, one short of, exactly and one past a block) with
// pieces that leave the block position anywhere.
inline std::vector<std::size_t> random_pieces(std::mt19937_64& rng, std::size_t total) {
  static constexpr std::size_t kTricky[] = {0, 1, 63, 64, 65, 127, 128, 129};
  std::vector<std::size_t> pieces;
  std::size_t left = total;
  while (left > 0) {
    std::size_t piece;
    switch (rng() % 4) {
      case 0: piece = kTricky[random_below(rng, std::size(kTricky))]; break;
      case 1: piece = random_below(rng, 64); break;
      case 2: piece = random_below(rng, 300); break;
      default: piece = random_below(rng, 5000); break;
    }
    piece = std::min(piece, left);
    pieces.push_back(piece);
    left -= piece;
  }
  if (rng() % 2) pieces.push_back(0);
  return pieces;
}

// A copy of a message that starts `offset` bytes past a 16-byte boundary.
class Misaligned {
 public:
  Misaligned(const Bytes& message, std::size_t offset)
      : storage_(message.size() + 32), offset_((16 - reinterpret_cast<std::uintptr_t>(storage_.data()) % 16 + offset) % 16) {
    std::copy(message.begin(), message.end(), storage_.begin() + static_cast<std::ptrdiff_t>(offset_));
  }
  const std::uint8_t* data() const { return storage_.data() + offset_; }

 private:
  Bytes storage_;
  std::size_t offset_;
};

// Streams a message through a hash under test in the given pieces and returns
// the digest; `data` may be misaligned.
using PieceHasher = std::function<Bytes(const std::uint8_t* data, const std::vector<std::size_t>& pieces)>;

struct ShortMessage {
  std::size_t bits;
  Bytes message;
  std::string digest;
};

// Reads a CAVP hash response file from the test data folder (CRLF line ends);
// "Len = 0" comes with "Msg = 00".
inline std::vector<ShortMessage> read_short_messages(const std::string& file) {
  std::ifstream in(std::string(QE_TEST_DATA_DIR) + "/" + file, std::ios::binary);
  std::vector<ShortMessage> vectors;
  ShortMessage current;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 3);
    if (key == "Len") {
      current = {};
      current.bits = std::stoul(value);
    } else if (key == "Msg") {
      current.message = from_hex(value);
      current.message.resize(current.bits / 8);
    } else if (key == "MD") {
      current.digest = value;
      vectors.push_back(current);
    }
  }
  return vectors;
}

// Read-only anonymous pages, never written, so they cost no memory however
// large; released on destruction, also when an assertion returns early.
class ZeroPages : public platform_testing::Pages {
 public:
  explicit ZeroPages(std::size_t size) : Pages(size, platform_testing::Access::read) {}
};

// Zero pages for a test of a view longer than a C function's length type, or
// null where the test cannot run: a size_t too narrow for `size`, an emulated
// processor (which would take minutes over them), or no room to map them.
inline std::unique_ptr<ZeroPages> long_zero_pages(std::uint64_t size) {
#ifdef QE_TEST_UNDER_EMULATOR
  constexpr bool kTooSlow = true;
#else
  constexpr bool kTooSlow = false;
#endif
  if (kTooSlow || size > std::numeric_limits<std::size_t>::max()) return nullptr;
  auto pages = std::make_unique<ZeroPages>(static_cast<std::size_t>(size));
  return pages->mapped() ? std::move(pages) : nullptr;
}

}  // namespace hash_testing

#endif  // QEUTIL_TESTS_HASH_TESTING_H
