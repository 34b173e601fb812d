#include "qeutil/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Each block gets this many bytes beyond its size: room for the largest offset
// (16, when the platform block is already aligned) including the offset byte.
constexpr std::uint32_t kSlack = QE_ALLOC_ALIGNMENT;

bool exceeds_limit(std::uint32_t size) { return size > QE_ALLOC_LIMIT; }

// Distance from the platform block to the first 16-byte boundary strictly after
// its start: 1 to 16, so there is always a byte in front to store it in.
std::uint8_t offset_for(const void* platform_block) {
  const auto address = reinterpret_cast<std::uintptr_t>(platform_block);
  return static_cast<std::uint8_t>((~address & (kSlack - 1)) + 1);
}

unsigned char* place(void* platform_block, std::uint8_t offset) {
  auto* aligned = static_cast<unsigned char*>(platform_block) + offset;
  aligned[-1] = offset;
  return aligned;
}

unsigned char* place_aligned(void* platform_block) {
  return place(platform_block, offset_for(platform_block));
}

std::uint8_t stored_offset(const void* ptr) { return static_cast<const unsigned char*>(ptr)[-1]; }

void* platform_block_of(void* ptr) { return static_cast<unsigned char*>(ptr) - stored_offset(ptr); }

}  // namespace

extern "C" {

void* qe_malloc(std::uint32_t size) {
  if (exceeds_limit(size)) return nullptr;
  void* block = std::malloc(std::size_t{size} + kSlack);
  return block ? place_aligned(block) : nullptr;
}

void* qe_mallocz(std::uint32_t size) {
  void* ptr = qe_malloc(size);
  if (ptr) std::memset(ptr, 0, size);
  return ptr;
}

void* qe_realloc(void* ptr, std::uint32_t size) {
  if (exceeds_limit(size)) return nullptr;
  if (!ptr) return qe_malloc(size);
  const std::uint8_t old_offset = stored_offset(ptr);
  auto* block = static_cast<unsigned char*>(
      std::realloc(platform_block_of(ptr), std::size_t{size} + kSlack));
  if (!block) return nullptr;
  // The platform keeps the contents at the old offset; when the new block sits
  // differently modulo 16, slide them to the new aligned position. Both ranges
  // lie within the size + 16 bytes of the new block since offsets are at most 16.
  const std::uint8_t new_offset = offset_for(block);
  if (new_offset != old_offset) std::memmove(block + new_offset, block + old_offset, size);
  return place(block, new_offset);
}

void qe_free(void* ptr) {
  if (ptr) std::free(platform_block_of(ptr));
}

void qe_freep(void* ptr_slot) {
  void* ptr;
  std::memcpy(&ptr, ptr_slot, sizeof ptr);
  qe_free(ptr);
  ptr = nullptr;
  std::memcpy(ptr_slot, &ptr, sizeof ptr);
}

char* qe_strdup(const char* source) {
  if (!source) return nullptr;
  const std::size_t length = std::strlen(source) + 1;
  if (length > QE_ALLOC_LIMIT) return nullptr;
  auto* copy = static_cast<char*>(qe_malloc(static_cast<std::uint32_t>(length)));
  if (copy) std::memcpy(copy, source, length);
  return copy;
}

}  // extern "C"
