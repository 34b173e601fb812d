// qe::unique_ptr releases the library's blocks with qe_free; the address
// sanitizer build reports a block released any other way.
#include "qeutil/memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "qeutil/aes.h"
#include "qeutil/sha.h"

namespace {

TEST(MemoryCxx, UniquePtrReleasesWithQeFree) {
  static_assert(sizeof(qe::unique_ptr<char>) == sizeof(char*), "the deleter takes no room");
  qe::unique_ptr<char> text(qe_strdup("text"));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text.get(), "text");
  text.reset(qe_strdup("other"));
  EXPECT_STREQ(text.get(), "other");

  const qe::unique_ptr<const char> constant(qe_strdup("constant"));
  EXPECT_STREQ(constant.get(), "constant");

  qe::unique_ptr<std::uint8_t[]> block(static_cast<std::uint8_t*>(qe_mallocz(64)));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % QE_ALLOC_ALIGNMENT, 0u);
  block[63] = 1;
  EXPECT_EQ(block[0] + block[63], 1);

  qe::unique_ptr<void> raw(qe_malloc(16));
  EXPECT_NE(raw, nullptr);

  qe::unique_ptr<char> none;
  none.reset();
}

// The contexts whose layout is private are incomplete types here, allocated
// with the sizes the library exports; qe::unique_ptr owns them too.
TEST(MemoryCxx, UniquePtrOwnsContextsOfPrivateLayout) {
  const qe::unique_ptr<QeShaContext> sha(static_cast<QeShaContext*>(qe_malloc(static_cast<unsigned>(qe_sha_size))));
  ASSERT_NE(sha, nullptr);
  EXPECT_EQ(qe_sha_init(sha.get(), 256), 0);
  qe_sha_update(sha.get(), reinterpret_cast<const std::uint8_t*>("abc"), 3);
  std::uint8_t digest[32];
  qe_sha_final(sha.get(), digest);
  EXPECT_EQ(digest[0], 0xba);

  const qe::unique_ptr<QeAesContext> aes(static_cast<QeAesContext*>(qe_mallocz(static_cast<unsigned>(qe_aes_size))));
  const std::uint8_t key[16] = {};
  EXPECT_EQ(qe_aes_init(aes.get(), key, 128, 0), 0);
}

}  // namespace
