// The AES context's private layout, shared by the table code and the
// processor paths.
#ifndef QEUTIL_INTERNAL_AES_CONTEXT_H
#define QEUTIL_INTERNAL_AES_CONTEXT_H

#include <cstddef>
#include <cstdint>

// Blocks are byte arrays whose four column words are read least significant
// byte first, so that a context has the same image on every target.
struct QeAesContext {
  // Block round_count is used first and block 0 last, in both directions.
  std::uint8_t expanded_key[15][16];
  // The input (block 1) and output (block 0) of the last step of the last
  // block processed.
  std::uint8_t work_blocks[2][16];
  std::int32_t round_count;  // 10, 12 or 14
};

static_assert(sizeof(QeAesContext) == 276, "15 + 2 blocks and a 32-bit count, no padding");
static_assert(offsetof(QeAesContext, work_blocks) == 240);
static_assert(offsetof(QeAesContext, round_count) == 272);
// The C++ interface keeps this record inside its objects, in storage of this
// size aligned to 4 (qeutil/aes.hpp): a change needs a new SONAME.
static_assert(alignof(QeAesContext) == 4);

#endif  // QEUTIL_INTERNAL_AES_CONTEXT_H
