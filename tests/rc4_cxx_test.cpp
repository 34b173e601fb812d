// The C++ RC4 object against RFC 6229's keystreams, and what it promises
// beyond the cipher: refused keys and calls, copies, clearing on destruction.
#include "qeutil/rc4.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <span>

#include "cipher_testing.h"

namespace {

using cipher_testing::Bytes;
using cipher_testing::hex;

// The keystream at every listed offset, handed out in random pieces and
// XORed into zeros in other random pieces.
TEST(Rc4Cxx, Rfc6229Keystreams) {
  const auto keys = cipher_testing::rfc6229_keys();
  ASSERT_EQ(keys.size(), 14u);
  std::mt19937_64 rng(6229);
  for (const auto& k : keys) {
    SCOPED_TRACE("key " + hex(k.key));
    // The last listed offset plus its 16 bytes: an offset of 4096 would need 4112 bytes of
    // keystream.
    const std::size_t length = k.at_offset.rbegin()->first + 16;
    auto streamer = qe::Rc4::create(k.key), encryptor = qe::Rc4::create(k.key);
    ASSERT_TRUE(streamer && encryptor);
    Bytes stream(length), xored(length);
    std::size_t at = 0;
    for (std::size_t piece : hash_testing::random_pieces(rng, length)) {
      streamer->keystream(std::span(stream).subspan(at, piece));
      at += piece;
    }
    at = 0;
    for (std::size_t piece : hash_testing::random_pieces(rng, length)) {
      const std::span<std::uint8_t> part = std::span(xored).subspan(at, piece);
      // Source and destination are the same span, so this also covers work in place; zeros XORed
      // with the keystream leave the keystream itself.
      ASSERT_TRUE(encryptor->process(part, part));
      at += piece;
    }
    for (const auto& [offset, expected] : k.at_offset) {
      const auto from = stream.begin() + static_cast<std::ptrdiff_t>(offset);
      EXPECT_EQ(hex(Bytes(from, from + 16)), expected) << "offset " << offset;
      const auto xored_from = xored.begin() + static_cast<std::ptrdiff_t>(offset);
      EXPECT_EQ(hex(Bytes(xored_from, xored_from + 16)), expected) << "offset " << offset;
    }
  }
}

TEST(Rc4Cxx, KeysAndRoundTrip) {
  EXPECT_FALSE(qe::Rc4::create(Bytes{}).has_value());
  std::mt19937_64 rng(4);
  const Bytes long_key = hash_testing::random_bytes(rng, 300);
  // Key bytes past the first 256 do not count, so the 300-byte key and its 256-byte prefix must
  // give one keystream.
  auto from_long = qe::Rc4::create(long_key), from_first = qe::Rc4::create(std::span(long_key).first(256));
  Bytes a(64), b(64);
  from_long->keystream(a);
  from_first->keystream(b);
  EXPECT_EQ(hex(a), hex(b));

  const Bytes message = hash_testing::random_bytes(rng, 1000);
  Bytes ciphertext(message.size()), back(message.size());
  // Each direction needs a fresh object, because processing moves the keystream on; the same XOR
  // then restores the message.
  ASSERT_TRUE(qe::Rc4::create("key")->process(message, ciphertext));
  EXPECT_NE(ciphertext, message);
  ASSERT_TRUE(qe::Rc4::create("key")->process(ciphertext, back));
  EXPECT_EQ(back, message);
}

// Refused calls write nothing and leave the keystream where it was; a copy
// goes on from where the original stood, on its own.
TEST(Rc4Cxx, RefusedCallsAndCopies) {
  auto rc4 = qe::Rc4::create("Key");
  auto reference = qe::Rc4::create("Key");
  Bytes buffer(100, 0x55);
  const Bytes before = buffer;
  const std::span<std::uint8_t> all(buffer);
  // Refused for unequal lengths, 50 against 40; the next two calls have equal lengths but overlap
  // shifted by one byte, in either direction.
  EXPECT_FALSE(rc4->process(all.first(50), all.subspan(60, 40)));
  EXPECT_FALSE(rc4->process(all.first(50), all.subspan(1, 50)));
  EXPECT_FALSE(rc4->process(all.subspan(1, 50), all.first(50)));
  EXPECT_EQ(buffer, before);
  EXPECT_TRUE(rc4->process(Bytes{}, Bytes{}));

  Bytes first(10), expected(30);
  // Thirty bytes in one call, to be matched by 10 and then 20 from the object that refused the
  // calls; had a refusal used up keystream, the first 10 would already differ.
  reference->keystream(expected);
  rc4->keystream(first);
  qe::Rc4 copy = *rc4;
  Bytes rest(20), copy_rest(20);
  // The original moves on first: a copy sharing its state would return bytes 30 to 49 instead of
  // 10 to 29.
  rc4->keystream(rest);
  copy.keystream(copy_rest);
  EXPECT_EQ(hex(first) + hex(rest), hex(expected));
  EXPECT_EQ(hex(copy_rest), hex(rest));
}

// The object is built in storage the test owns, so its bytes can still be read after the
// destructor has run.
TEST(Rc4Cxx, DestructionClearsTheObject) {
  alignas(qe::Rc4) unsigned char storage[sizeof(qe::Rc4)] = {};
  auto* object = new (storage) qe::Rc4(*qe::Rc4::create("Secret"));
  Bytes out(8);
  object->keystream(out);
  std::destroy_at(object);
  EXPECT_EQ(hex(Bytes(storage, storage + sizeof storage)), hex(Bytes(sizeof storage, 0)));
}

}  // namespace
