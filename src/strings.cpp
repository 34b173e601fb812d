#include "qeutil/strings.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qeutil/memory.h"

namespace {

// ASCII-only folding: the same answer in every locale, which a library shared by
// a whole process cannot otherwise promise.
constexpr unsigned char fold(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// Walks `prefix` along `text` with `same` deciding each pair of bytes; a text
// shorter than the prefix fails at its NUL, which never equals a prefix byte.
template <typename Same>
int starts_with(const char* text, const char* prefix, const char** rest, Same same) {
  for (; *prefix != '\0'; prefix++, text++) {
    if (!same(*prefix, *text)) return 0;
  }
  if (rest) *rest = text;
  return 1;
}

// The bounded copy of `length` bytes of `source`, shared by the copy and the
// append so that the append needs no call through the exported interface. The
// source may overlap the destination; memmove costs what memcpy does here.
void copy_cut(char* dest, const char* source, std::size_t length, std::size_t capacity) {
  const std::size_t kept = length < capacity ? length : capacity - 1;
  std::memmove(dest, source, kept);
  dest[kept] = '\0';
}

bool equal_bytes(char a, char b) { return a == b; }
bool equal_folded(char a, char b) { return fold(a) == fold(b); }

}  // namespace

extern "C" {

int qe_strstart(const char* text, const char* prefix, const char** rest) {
  return starts_with(text, prefix, rest, equal_bytes);
}

int qe_stristart(const char* text, const char* prefix, const char** rest) {
  return starts_with(text, prefix, rest, equal_folded);
}

char* qe_stristr(const char* haystack, const char* needle) {
  for (const char* start = haystack;; start++) {
    if (starts_with(start, needle, nullptr, equal_folded)) return const_cast<char*>(start);
    if (*start == '\0') return nullptr;
  }
}

size_t qe_strlcpy(char* dest, const char* source, size_t capacity) {
  const size_t length = std::strlen(source);
  if (capacity != 0) copy_cut(dest, source, length, capacity);
  return length;
}

size_t qe_strlcat(char* dest, const char* source, size_t capacity) {
  const size_t length = std::strlen(dest), added = std::strlen(source);
  if (length + 1 < capacity) copy_cut(dest + length, source, added, capacity - length);
  return length + added;
}

size_t qe_strlcatf(char* dest, size_t capacity, const char* format, ...) {
  const size_t length = std::strlen(dest);
  const size_t room = length < capacity ? capacity - length : 0;
  std::va_list values;
  va_start(values, format);
  const int added = std::vsnprintf(dest + length, room, format, values);
  va_end(values);
  if (added < 0) {
    // The formatter may have left part of its text; take it back out.
    if (room != 0) dest[length] = '\0';
    return SIZE_MAX;
  }
  return length + static_cast<size_t>(added);
}

char* qe_d2str(double value) {
  constexpr std::uint32_t kSize = 16;
  auto* text = static_cast<char*>(qe_malloc(kSize));
  if (text) std::snprintf(text, kSize, "%f", value);
  return text;
}

}  // extern "C"
