#include <gtest/gtest.h>

#include <cstdint>

#include "qeutil/aes.h"
#include "qeutil/md5.h"
#include "qeutil/pixel_format.h"
#include "qeutil/sha.h"
#include "qeutil/tree.h"

namespace {

// The sizes that callers allocate or lay out, as built for this target. They
// depend only on the size of a pointer: with 4-byte pointers (32-bit x86) they
// are the figures that the headers quote.
TEST(Sizes, FollowThePointerSize) {
  static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
  const struct {
    const char* name;
    std::int64_t size, with_4_byte_pointers, with_8_byte_pointers;
  } cases[] = {
      {"qe_aes_size", qe_aes_size, 276, 276},
      {"qe_md5_size", qe_md5_size, 88, 88},
      {"qe_sha_size", qe_sha_size, 120, 120},
      {"qe_sha1_size", qe_sha1_size, 120, 120},
      {"qe_tree_node_size", qe_tree_node_size, 16, 32},
      {"pixel format descriptor", sizeof(QePixelFormatDescriptor), 16, 24},
  };
  for (const auto& t : cases)
    EXPECT_EQ(t.size, sizeof(void*) == 4 ? t.with_4_byte_pointers : t.with_8_byte_pointers) << t.name;
}

}  // namespace
