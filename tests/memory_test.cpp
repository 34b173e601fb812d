#include "qeutil/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <numeric>
#include <vector>

namespace {

bool aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }
unsigned offset_byte(const void* p) { return static_cast<const unsigned char*>(p)[-1]; }

TEST(Memory, MallocAlignsAndRecordsOffset) {
  for (std::uint32_t size : {0u, 1u, 15u, 16u, 17u, 100u, 4096u, 1000003u}) {
    void* p = qe_malloc(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(aligned16(p)) << size;
    EXPECT_GE(offset_byte(p), 1u);
    EXPECT_LE(offset_byte(p), 16u);
    std::memset(p, 0xA5, size);
    qe_free(p);
  }
}

TEST(Memory, MalloczClearsUsableBytes) {
  for (std::uint32_t size : {0u, 1u, 33u, 65536u}) {
    auto* p = static_cast<unsigned char*>(qe_mallocz(size));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    for (std::uint32_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << i;
    qe_free(p);
  }
}

TEST(Memory, SizeLimit) {
  EXPECT_EQ(QE_ALLOC_LIMIT, 2147483631u);
  for (std::uint32_t size : {QE_ALLOC_LIMIT + 1, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(qe_malloc(size), nullptr) << size;
    EXPECT_EQ(qe_mallocz(size), nullptr) << size;
    EXPECT_EQ(qe_realloc(nullptr, size), nullptr) << size;
  }
  // The limit itself goes to the platform, which may grant or refuse it.
  qe_free(qe_malloc(QE_ALLOC_LIMIT));
}

TEST(Memory, ReallocKeepsContentsAndAlignment) {
  auto* p = static_cast<unsigned char*>(qe_realloc(nullptr, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned16(p));
  std::vector<unsigned char> contents(10);
  std::iota(contents.begin(), contents.end(), 1);
  std::memcpy(p, contents.data(), contents.size());
  unsigned char fill = 100;
  for (std::uint32_t size : {11u, 1000u, 1u << 20, 3u, 0u, 64u}) {
    auto* q = static_cast<unsigned char*>(qe_realloc(p, size));
    ASSERT_NE(q, nullptr) << size;
    EXPECT_TRUE(aligned16(q)) << size;
    const std::size_t kept = std::min<std::size_t>(contents.size(), size);
    EXPECT_TRUE(std::equal(contents.begin(), contents.begin() + static_cast<long>(kept), q)) << size;
    contents.assign(size, fill++);
    std::memcpy(q, contents.data(), size);
    p = q;
  }
  qe_free(p);
}

TEST(Memory, ReallocAboveLimitLeavesBlockValid) {
  auto* p = static_cast<char*>(qe_malloc(8));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "1234567", 8);
  EXPECT_EQ(qe_realloc(p, QE_ALLOC_LIMIT + 1), nullptr);
  EXPECT_STREQ(p, "1234567");
  qe_free(p);
}

TEST(Memory, FreeAndFreepHandleNull) {
  qe_free(nullptr);
  void* none = nullptr;
  qe_freep(&none);
  EXPECT_EQ(none, nullptr);
  void* block = qe_malloc(32);
  qe_freep(&block);
  EXPECT_EQ(block, nullptr);
}

TEST(Memory, Strdup) {
  EXPECT_EQ(qe_strdup(nullptr), nullptr);
  char* empty = qe_strdup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_TRUE(aligned16(empty));
  qe_free(empty);
  std::string text(5000, 'x');
  char* copy = qe_strdup(text.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(text, copy);
  EXPECT_TRUE(aligned16(copy));
  qe_free(copy);
}

}  // namespace

// The platform allocator on this machine always hands out 16-byte aligned blocks,
// so the paths where its block starts elsewhere, or where realloc fails, are
// reached through a stand-in realloc that the library's calls resolve to. The
// sanitizers bring allocators of their own, so this runs in the plain build only
// (GCC announces them with macros, clang through __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QE_TEST_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QE_TEST_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(_WIN32)

// The DLL takes its blocks from the C run-time DLL, whose malloc a program
// cannot replace for it.
TEST(MemoryOnShiftedPlatform, NeedsAMallocThatAProgramCanReplace) {
  GTEST_SKIP() << "the library's malloc is the C run-time DLL's, which a program cannot replace";
}

#elif !defined(QE_TEST_SANITIZED_ALLOCATOR)

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

struct ShiftedBlock {
  unsigned char* user = nullptr;  // what the stand-in handed out
  unsigned char* real = nullptr;  // what the C library gave it
  std::size_t size = 0;           // what the caller asked for
};

// While the stand-in is active, malloc and realloc place blocks `shift` bytes
// past a 16-byte boundary, and realloc fails on request.
struct PlatformStandIn {
  bool active = false;
  bool fail_realloc = false;
  unsigned shift = 0;
  ShiftedBlock blocks[16];
} standin;

ShiftedBlock* find_block(void* user) {
  for (auto& b : standin.blocks)
    if (b.user && b.user == user) return &b;
  return nullptr;
}

void* shifted_alloc(std::size_t size) {
  for (auto& b : standin.blocks) {
    if (b.user) continue;
    b.real = static_cast<unsigned char*>(__libc_malloc(size + 16));
    if (!b.real) return nullptr;
    b.user = b.real + standin.shift;
    b.size = size;
    return b.user;
  }
  return __libc_malloc(size);  // out of slots: an ordinary block
}

}  // namespace

extern "C" void free(void* ptr) {
  if (ShiftedBlock* b = find_block(ptr)) {
    __libc_free(b->real);
    *b = ShiftedBlock{};
    return;
  }
  __libc_free(ptr);
}

extern "C" void* malloc(std::size_t size) {
  return standin.active ? shifted_alloc(size) : __libc_malloc(size);
}

extern "C" void* realloc(void* ptr, std::size_t size) {
  ShiftedBlock* old = find_block(ptr);
  if (!standin.active && !old) return __libc_realloc(ptr, size);
  if (standin.fail_realloc) return nullptr;
  // Moves the block like a platform realloc would, keeping every byte that fits.
  const std::size_t old_size = old ? old->size : 0;
  void* moved = shifted_alloc(size);
  if (moved && ptr) {
    std::memcpy(moved, ptr, std::min(old_size, size));
    free(ptr);
  }
  return moved;
}

namespace {

class MemoryOnShiftedPlatform : public ::testing::Test {
 protected:
  void TearDown() override { standin.active = false; standin.fail_realloc = false; }
};

// AArch64's ABI makes malloc's blocks 16-byte aligned and the compiler builds
// qe_malloc on that promise (the offset becomes the constant 16), so a
// platform whose blocks start off a 16-byte boundary does not exist there.
#if defined(__aarch64__)
#define QE_SKIP_WHERE_MALLOC_IS_ALIGNED_BY_ABI() \
  GTEST_SKIP() << "malloc returns 16-byte aligned blocks by this platform's ABI"
#else
#define QE_SKIP_WHERE_MALLOC_IS_ALIGNED_BY_ABI() static_cast<void>(0)
#endif

TEST_F(MemoryOnShiftedPlatform, OffsetIsDistanceToNextBoundary) {
  QE_SKIP_WHERE_MALLOC_IS_ALIGNED_BY_ABI();
  standin.active = true;
  for (unsigned shift : {0u, 1u, 8u, 15u}) {
    standin.shift = shift;
    void* p = qe_malloc(40);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    EXPECT_EQ(offset_byte(p), 16 - shift) << shift;
    qe_free(p);
  }
}

TEST_F(MemoryOnShiftedPlatform, ReallocRestoresAlignmentWhenTheBlockMoves) {
  QE_SKIP_WHERE_MALLOC_IS_ALIGNED_BY_ABI();
  standin.active = true;
  for (unsigned from : {0u, 3u, 12u}) {
    for (unsigned to : {0u, 5u, 15u}) {
      standin.shift = from;
      auto* p = static_cast<unsigned char*>(qe_malloc(100));
      ASSERT_NE(p, nullptr);
      std::iota(p, p + 100, 0);
      standin.shift = to;
      for (std::uint32_t size : {200u, 50u}) {
        auto* q = static_cast<unsigned char*>(qe_realloc(p, size));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(aligned16(q)) << from << " -> " << to;
        EXPECT_EQ(offset_byte(q), 16 - to);
        for (unsigned i = 0; i < 50; i++) ASSERT_EQ(q[i], i) << from << " -> " << to;
        p = q;
      }
      qe_free(p);
    }
  }
}

TEST_F(MemoryOnShiftedPlatform, FailedReallocLeavesBlockIntact) {
  standin.active = true;
  standin.shift = 7;
  auto* p = static_cast<char*>(qe_malloc(16));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "kept as it was", 15);
  standin.fail_realloc = true;
  EXPECT_EQ(qe_realloc(p, 1 << 16), nullptr);
  EXPECT_STREQ(p, "kept as it was");
  standin.fail_realloc = false;
  qe_free(p);
}

}  // namespace

#endif
