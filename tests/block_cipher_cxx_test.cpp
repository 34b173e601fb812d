// What every C++ block cipher object promises beyond the cipher itself:
// refused keys and vectors, refused lengths and overlaps that write nothing,
// in-place work, copies that go on their own, and state cleared on
// destruction. Typed over all twelve types; the ciphers' outputs are checked
// against the published vectors in aes_cxx_test.cpp and des_cxx_test.cpp.
#include "qeutil/block_cipher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <vector>

#include "cipher_testing.h"
#include "qeutil/aes.hpp"
#include "qeutil/des.hpp"

namespace {

using cipher_testing::Bytes;
using cipher_testing::hex;
using cipher_testing::make_cipher;

// The key lengths that a type accepts.
template <typename T>
struct KeyLengths;
template <qe::CipherMode M, qe::CipherDirection D>
struct KeyLengths<qe::BlockCipher<qe::detail::AesEngine, M, D>> {
  static constexpr std::size_t accepted[] = {16, 24, 32};
};
template <qe::CipherMode M, qe::CipherDirection D>
struct KeyLengths<qe::BlockCipher<qe::detail::DesEngine<8>, M, D>> {
  static constexpr std::size_t accepted[] = {8};
};
template <qe::CipherMode M, qe::CipherDirection D>
struct KeyLengths<qe::BlockCipher<qe::detail::DesEngine<24>, M, D>> {
  static constexpr std::size_t accepted[] = {24};
};

template <typename T>
bool accepts_key_length(std::size_t length) {
  return std::ranges::find(KeyLengths<T>::accepted, length) != std::end(KeyLengths<T>::accepted);
}

template <typename T>
constexpr bool kIsCbc = requires(const T& t) { t.iv(); };

template <typename T>
class BlockCipherCxx : public ::testing::Test {
 protected:
  static constexpr std::size_t kBlock = T::block_size;

  // An object with a random key of the first accepted length and a random vector.
  T make() {
    key_ = hash_testing::random_bytes(rng_, KeyLengths<T>::accepted[0]);
    iv_ = hash_testing::random_bytes(rng_, kBlock);
    auto cipher = make_cipher<T>(key_, iv_);
    EXPECT_TRUE(cipher.has_value());
    return *cipher;
  }
  // What a new object with the same key and vector makes of `input`.
  Bytes fresh_output(const Bytes& input) {
    auto cipher = make_cipher<T>(key_, iv_);
    Bytes out(input.size());
    EXPECT_TRUE(cipher->process(input, out));
    return out;
  }

  std::mt19937_64 rng_{static_cast<std::uint64_t>(kBlock)};
  Bytes key_, iv_;
};

using Types = ::testing::Types<qe::AesEcbEncryptor, qe::AesEcbDecryptor, qe::AesCbcEncryptor, qe::AesCbcDecryptor,
                               qe::DesEcbEncryptor, qe::DesEcbDecryptor, qe::DesCbcEncryptor, qe::DesCbcDecryptor,
                               qe::TripleDesEcbEncryptor, qe::TripleDesEcbDecryptor, qe::TripleDesCbcEncryptor,
                               qe::TripleDesCbcDecryptor>;
TYPED_TEST_SUITE(BlockCipherCxx, Types);

TYPED_TEST(BlockCipherCxx, KeyAndVectorLengths) {
  constexpr std::size_t block = TypeParam::block_size;
  const Bytes iv(block, 1);
  for (std::size_t length = 0; length <= 40; length++) {
    EXPECT_EQ(make_cipher<TypeParam>(Bytes(length, 7), iv).has_value(), accepts_key_length<TypeParam>(length))
        << "key of " << length << " bytes";
  }
  if constexpr (kIsCbc<TypeParam>) {
    const Bytes key(KeyLengths<TypeParam>::accepted[0], 7);
    for (std::size_t length : {std::size_t{0}, block - 1, block + 1, 2 * block}) {
      EXPECT_FALSE(TypeParam::create(key, Bytes(length, 1)).has_value()) << "vector of " << length << " bytes";
    }
  }
}

// A refused call writes nothing and leaves the object as it was: the next
// call gives what a new object gives.
TYPED_TEST(BlockCipherCxx, RefusedCallsWriteNothing) {
  constexpr std::size_t block = TypeParam::block_size;
  TypeParam cipher = this->make();
  const Bytes input = hash_testing::random_bytes(this->rng_, 4 * block);
  for (std::size_t length : {std::size_t{1}, block - 1, block + 1, 3 * block + 5}) {
    Bytes out(input.size(), 0xEE);
    EXPECT_FALSE(cipher.process(std::span(input).first(length), out)) << length << " bytes";
    EXPECT_EQ(out, Bytes(input.size(), 0xEE));
  }
  Bytes short_out(input.size() - block, 0xEE);
  EXPECT_FALSE(cipher.process(input, short_out));
  EXPECT_EQ(short_out, Bytes(input.size() - block, 0xEE));

  // Overlaps other than in place, each way.
  for (std::size_t shift : {std::size_t{1}, block, 2 * block}) {
    Bytes buffer = hash_testing::random_bytes(this->rng_, 6 * block);
    const Bytes before = buffer;
    const std::span<std::uint8_t> all(buffer);
    EXPECT_FALSE(cipher.process(all.subspan(0, 4 * block), all.subspan(shift, 4 * block))) << shift;
    EXPECT_FALSE(cipher.process(all.subspan(shift, 4 * block), all.subspan(0, 4 * block))) << shift;
    EXPECT_EQ(buffer, before);
  }
  EXPECT_EQ(hex(this->fresh_output(input)), [&] {
    Bytes out(input.size());
    EXPECT_TRUE(cipher.process(input, out));
    return hex(out);
  }());
}

// In place equals between buffers; an output longer than the input keeps
// its tail; an empty input succeeds at once; adjacent buffers are fine.
TYPED_TEST(BlockCipherCxx, InPlaceLongerOutputAndEmptyInput) {
  constexpr std::size_t block = TypeParam::block_size;
  TypeParam cipher = this->make();
  const Bytes input = hash_testing::random_bytes(this->rng_, 5 * block);
  const Bytes expected = this->fresh_output(input);
  Bytes in_place = input;
  ASSERT_TRUE(cipher.process(in_place, in_place));
  EXPECT_EQ(hex(in_place), hex(expected));

  TypeParam again = *make_cipher<TypeParam>(this->key_, this->iv_);
  EXPECT_TRUE(again.process(Bytes{}, Bytes{}));
  Bytes buffer(10 * block);
  std::copy(input.begin(), input.end(), buffer.begin());
  const std::span<std::uint8_t> all(buffer);
  ASSERT_TRUE(again.process(all.first(input.size()), all.subspan(input.size())));
  EXPECT_EQ(hex(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(input.size()), buffer.end())), hex(expected));

  TypeParam third = *make_cipher<TypeParam>(this->key_, this->iv_);
  Bytes longer(input.size() + 3, 0xEE);
  ASSERT_TRUE(third.process(input, longer));
  EXPECT_EQ(hex(Bytes(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(input.size()))), hex(expected));
  EXPECT_EQ(Bytes(longer.end() - 3, longer.end()), Bytes(3, 0xEE));
}

// A copy goes on from where the original stood, on its own.
TYPED_TEST(BlockCipherCxx, CopiesGoOnTheirOwn) {
  constexpr std::size_t block = TypeParam::block_size;
  TypeParam cipher = this->make();
  const Bytes input = hash_testing::random_bytes(this->rng_, 6 * block);
  const Bytes expected = this->fresh_output(input);
  const std::span<const std::uint8_t> first = std::span(input).first(2 * block), rest = std::span(input).subspan(2 * block);
  Bytes out(input.size()), copy_out(rest.size());
  ASSERT_TRUE(cipher.process(first, std::span(out).first(first.size())));
  TypeParam copy = cipher;
  ASSERT_TRUE(cipher.process(rest, std::span(out).subspan(first.size())));
  ASSERT_TRUE(copy.process(rest, copy_out));
  EXPECT_EQ(hex(out), hex(expected));
  EXPECT_EQ(hex(copy_out), hex(Bytes(expected.begin() + static_cast<std::ptrdiff_t>(first.size()), expected.end())));
}

// set_iv starts a new chain with the same key, as a new object would; a
// vector of another length changes nothing.
TYPED_TEST(BlockCipherCxx, NewVectorForTheNextMessage) {
  if constexpr (kIsCbc<TypeParam>) {
    constexpr std::size_t block = TypeParam::block_size;
    TypeParam cipher = this->make();
    const Bytes first = hash_testing::random_bytes(this->rng_, 3 * block);
    Bytes out(first.size());
    ASSERT_TRUE(cipher.process(first, out));
    const Bytes chain(cipher.iv().begin(), cipher.iv().end());
    EXPECT_FALSE(cipher.set_iv(Bytes(block + 1, 9)));
    EXPECT_EQ(hex(Bytes(cipher.iv().begin(), cipher.iv().end())), hex(chain));

    const Bytes next_iv = hash_testing::random_bytes(this->rng_, block);
    ASSERT_TRUE(cipher.set_iv(next_iv));
    const Bytes second = hash_testing::random_bytes(this->rng_, 2 * block);
    Bytes second_out(second.size()), expected(second.size());
    ASSERT_TRUE(cipher.process(second, second_out));
    ASSERT_TRUE(make_cipher<TypeParam>(this->key_, next_iv)->process(second, expected));
    EXPECT_EQ(hex(second_out), hex(expected));
  }
}

// Every byte of an object reads 0 once it is destroyed: key schedule and
// vector. The object lives in a buffer of the test's own, which stays
// readable after the destructor.
TYPED_TEST(BlockCipherCxx, DestructionClearsTheObject) {
  alignas(TypeParam) unsigned char storage[sizeof(TypeParam)] = {};
  auto* object = new (storage) TypeParam(this->make());
  EXPECT_NE(Bytes(storage, storage + sizeof storage), Bytes(sizeof storage, 0));
  Bytes out(TypeParam::block_size);
  ASSERT_TRUE(object->process(Bytes(TypeParam::block_size, 3), out));
  std::destroy_at(object);
  EXPECT_EQ(hex(Bytes(storage, storage + sizeof storage)), hex(Bytes(sizeof storage, 0)));
}

}  // namespace
