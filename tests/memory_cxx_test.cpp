// qe::unique_ptr releases the library's blocks with qe_free; the address
// sanitizer build reports a block released any other way.
#include "qeutil/memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
