// Helpers shared by the AES, DES and RC4 tests: the NIST CAVP response files,
// OpenSSL as the oracle, and buffers at any alignment with guards around them.
#ifndef QEUTIL_TESTS_CIPHER_TESTING_H
#define QEUTIL_TESTS_CIPHER_TESTING_H

#include <openssl/evp.h>
#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hash_testing.h"

namespace cipher_testing {

using hash_testing::Bytes;
using hash_testing::from_hex;
using hash_testing::hex;

// One COUNT of a CAVP response file with its fields by name (KEY, IV,
// PLAINTEXT, ...), and whether it stands in the [DECRYPT] section.
struct CavpRecord {
  std::string file;
  bool decrypt = false;
  std::map<std::string, std::string> fields;

  Bytes bytes(const std::string& name) const {
    const auto it = fields.find(name);
    return it == fields.end() ? Bytes{} : from_hex(it->second);
  }
  bool has(const std::string& name) const { return fields.count(name) != 0; }
  std::string label() const { return file + (decrypt ? " DECRYPT " : " ENCRYPT ") + "COUNT = " + fields.at("COUNT"); }
};

// Reads a response file from the test data folder as published (CRLF line ends).
inline std::vector<CavpRecord> read_cavp(const std::string& file) {
  std::ifstream in(std::string(QE_TEST_DATA_DIR) + "/" + file, std::ios::binary);
  std::vector<CavpRecord> records;
  bool decrypt = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[ENCRYPT]") decrypt = false;
    if (line == "[DECRYPT]") decrypt = true;
    const auto equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 3);
    if (key == "COUNT") records.push_back({file, decrypt, {}});
    if (!records.empty()) records.back().fields[key] = value;
  }
  return records;
}

// Reads a tab-separated table from the test data folder: the first line names
// the columns, and each row maps them to its values.
inline std::vector<std::map<std::string, std::string>> read_tsv(const std::string& file) {
  std::ifstream in(std::string(QE_TEST_DATA_DIR) + "/" + file, std::ios::binary);
  const auto split = [](const std::string& line) {
    std::vector<std::string> cells(1);
    for (char c : line) {
      if (c == '\t') {
        cells.emplace_back();
      } else if (c != '\r') {
        cells.back() += c;
      }
    }
    return cells;
  };
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = split(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> cells = split(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < names.size(); i++) row[names[i]] = i < cells.size() ? cells[i] : "";
    rows.push_back(row);
  }
  return rows;
}

// The RC4 keystreams of RFC 6229, a record a key.
struct Rfc6229Key {
  Bytes key;
  std::map<std::size_t, std::string> at_offset;  // 16 keystream bytes at each listed offset
};

inline std::vector<Rfc6229Key> rfc6229_keys() {
  std::vector<Rfc6229Key> keys;
  for (const auto& row : read_tsv("rc4_rfc6229.tsv")) {
    const Bytes key = from_hex(row.at("key_hex"));
    EXPECT_EQ(key.size() * 8, std::stoul(row.at("key_bits")));
    if (keys.empty() || keys.back().key != key) keys.push_back({key, {}});
    keys.back().at_offset[std::stoul(row.at("offset"))] = row.at("keystream_hex");
  }
  return keys;
}

// OpenSSL keeps DES and RC4 in its legacy provider; loading it replaces the
// implicit default provider, so both are loaded, once, and unloaded at exit
// (the leak checker would report them otherwise). In a MinGW build OpenSSL's
// own clean-up at exit has already run by then, and leaves nothing to unload.
inline void load_openssl_providers() {
  struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
#ifndef __MINGW32__
      if (legacy) OSSL_PROVIDER_unload(legacy);
      if (fallback) OSSL_PROVIDER_unload(fallback);
#endif
    }
  };
  static const Providers providers;
}

// `input` through the named OpenSSL cipher ("AES-128-CBC", "DES-EDE3-ECB",
// "RC4", ...) without padding; empty when OpenSSL refuses.
inline Bytes openssl_crypt(const char* name, const Bytes& key, const Bytes& iv, const Bytes& input, bool decrypt) {
  load_openssl_providers();
  const std::unique_ptr<EVP_CIPHER, void (*)(EVP_CIPHER*)> cipher(EVP_CIPHER_fetch(nullptr, name, nullptr),
                                                                  EVP_CIPHER_free);
  const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!cipher || !ctx) return {};
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, decrypt ? 0 : 1, nullptr) != 1) return {};
  if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1) return {};
  if (EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1, nullptr) != 1) {
    return {};
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(input.size() + 32);
  int length = 0, final_length = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &length, input.data(), static_cast<int>(input.size())) != 1) return {};
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + length, &final_length) != 1) return {};
  out.resize(static_cast<std::size_t>(length + final_length));
  return out;
}

// A writable copy of some bytes that starts `offset` bytes past a 16-byte
// boundary, with guard bytes on both sides that must survive every call.
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuard = 32;
  static constexpr std::uint8_t kGuardByte = 0xA5;

  GuardedBuffer(const Bytes& contents, std::size_t offset)
      : storage_(contents.size() + 2 * kGuard + 16, kGuardByte), size_(contents.size()) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data()) + kGuard;
    start_ = kGuard + (16 - address % 16 + offset) % 16;
    std::copy(contents.begin(), contents.end(), storage_.begin() + static_cast<std::ptrdiff_t>(start_));
  }

  std::uint8_t* data() { return storage_.data() + start_; }
  Bytes contents() const {
    return Bytes(storage_.begin() + static_cast<std::ptrdiff_t>(start_),
                 storage_.begin() + static_cast<std::ptrdiff_t>(start_ + size_));
  }
  bool guards_intact() const {
    for (std::size_t i = 0; i < storage_.size(); i++) {
      if ((i < start_ || i >= start_ + size_) && storage_[i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  Bytes storage_;
  std::size_t size_;
  std::size_t start_;
};

// Numbers of blocks, from 0 to 5 each, that add up to `blocks`.
template <typename Rng>
std::vector<int> random_block_pieces(Rng& rng, int blocks) {
  std::vector<int> pieces;
  for (int left = blocks; left > 0;) {
    const int piece = std::min(left, static_cast<int>(rng() % 6));
    pieces.push_back(piece);
    left -= piece;
  }
  return pieces;
}

// A block cipher call under test: `count` blocks from `src` to `dst`, with the
// vector, or null for ECB.
using BlockCall = std::function<void(std::uint8_t* dst, const std::uint8_t* src, int count, std::uint8_t* iv)>;

// `input` through `call` in pieces of the given numbers of blocks, in place
// at `offset` bytes past a 16-byte boundary; the vector, when not empty, is
// carried from call to call.
inline Bytes crypt_in_pieces(const BlockCall& call, std::size_t block, const Bytes& input, Bytes& iv,
                             const std::vector<int>& pieces, std::size_t offset) {
  GuardedBuffer buffer(input, offset);
  std::uint8_t* at = buffer.data();
  for (int piece : pieces) {
    call(at, at, piece, iv.empty() ? nullptr : iv.data());
    at += static_cast<std::size_t>(piece) * block;
  }
  EXPECT_TRUE(buffer.guards_intact());
  return buffer.contents();
}

// Checks `call` on one message against the oracle's output: in one call
// between misaligned buffers, which leaves the source alone, and in random
// pieces in place; the vector (empty for ECB) ends as `expected_iv` both times.
template <typename Rng>
void expect_oracle_result(Rng& rng, const BlockCall& call, std::size_t block, const Bytes& iv, const Bytes& message,
                          const Bytes& expected, const Bytes& expected_iv) {
  const int blocks = static_cast<int>(message.size() / block);
  GuardedBuffer src(message, rng() % 16), dst(Bytes(message.size()), rng() % 16);
  Bytes chain = iv;
  call(dst.data(), src.data(), blocks, chain.empty() ? nullptr : chain.data());
  EXPECT_EQ(hex(dst.contents()), hex(expected));
  EXPECT_EQ(hex(src.contents()), hex(message));
  EXPECT_TRUE(dst.guards_intact() && src.guards_intact());
  EXPECT_EQ(hex(chain), hex(expected_iv));

  chain = iv;
  const std::vector<int> pieces = random_block_pieces(rng, blocks);
  EXPECT_EQ(hex(crypt_in_pieces(call, block, message, chain, pieces, rng() % 16)), hex(expected));
  EXPECT_EQ(hex(chain), hex(expected_iv));
}

// The CBC-MAC of whole blocks as a caller accumulates it in the vector itself:
// each block encrypted on its own into the vector, which is also the
// destination. The result must be the last block of the CBC encryption.
inline Bytes cbc_mac_in_vector(const BlockCall& encrypt, std::size_t block, const Bytes& message, const Bytes& iv) {
  Bytes mac = iv;
  for (std::size_t at = 0; at < message.size(); at += block) encrypt(mac.data(), message.data() + at, 1, mac.data());
  return mac;
}

// The bytes of a record, for comparing a context before and after a call.
template <typename T>
Bytes image_of(const T* object, std::size_t size = sizeof(T)) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(object);
  return Bytes(p, p + size);
}

// --- the C++ cipher objects ---------------------------------------------------------

// An object of the C++ cipher type T for `key`, and for `iv` when T is a CBC
// type; empty when T refuses them.
template <typename T>
std::optional<T> make_cipher(const Bytes& key, const Bytes& iv) {
  if constexpr (requires { T::create(key, iv); }) {
    return T::create(key, iv);
  } else {
    return T::create(key);
  }
}

// `input` through a new object of type T in one process() call, and again in
// place in pieces of random numbers of blocks, each call going on from the
// last; both must give `expected`. For CBC types the object's vector must end
// as the last ciphertext block (`last_ciphertext`).
template <typename T, typename Rng>
void expect_cipher_object(Rng& rng, const Bytes& key, const Bytes& iv, const Bytes& input, const Bytes& expected,
                          const Bytes& last_ciphertext, const std::string& label) {
  constexpr std::size_t block = T::block_size;
  auto whole = make_cipher<T>(key, iv);
  ASSERT_TRUE(whole.has_value()) << label;
  Bytes out(input.size());
  ASSERT_TRUE(whole->process(input, out)) << label;
  EXPECT_EQ(hex(out), hex(expected)) << label;

  auto pieces = make_cipher<T>(key, iv);
  Bytes in_place = input;
  std::size_t at = 0;
  for (int piece : random_block_pieces(rng, static_cast<int>(input.size() / block))) {
    const std::span<std::uint8_t> part = std::span(in_place).subspan(at, static_cast<std::size_t>(piece) * block);
    ASSERT_TRUE(pieces->process(part, part)) << label;
    at += part.size();
  }
  EXPECT_EQ(hex(in_place), hex(expected)) << label << " in place, in pieces";

  if constexpr (requires { whole->iv(); }) {
    EXPECT_EQ(hex(Bytes(whole->iv().begin(), whole->iv().end())), hex(last_ciphertext)) << label;
    EXPECT_EQ(hex(Bytes(pieces->iv().begin(), pieces->iv().end())), hex(last_ciphertext)) << label;
  }
}

// A known answer through the C++ encryptor and decryptor types, both ways.
template <typename Encryptor, typename Decryptor, typename Rng>
void expect_cipher_objects_both_ways(Rng& rng, const Bytes& key, const Bytes& iv, const Bytes& plaintext,
                                     const Bytes& ciphertext, const std::string& label) {
  const std::size_t block = Encryptor::block_size;
  const Bytes last = ciphertext.size() >= block ? Bytes(ciphertext.end() - static_cast<std::ptrdiff_t>(block),
                                                        ciphertext.end())
                                                : iv;
  expect_cipher_object<Encryptor>(rng, key, iv, plaintext, ciphertext, last, label + " encrypting");
  expect_cipher_object<Decryptor>(rng, key, iv, ciphertext, plaintext, last, label + " decrypting");
}

}  // namespace cipher_testing

#endif  // QEUTIL_TESTS_CIPHER_TESTING_H
