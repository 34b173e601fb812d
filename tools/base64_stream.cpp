#include "base64_stream.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "qeutil/base64.h"

namespace qetool {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of each character of the alphabet, -1 for every other byte.
constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
  return values;
}();

int value_of(char c) { return kValues[static_cast<unsigned char>(c)]; }
bool in_alphabet(char c) { return value_of(c) >= 0; }

std::string problem_with(char c) {
  if (c == '=') return "misplaced padding";
  char what[64];
  std::snprintf(what, sizeof what, "byte 0x%02x is not a Base64 character", static_cast<unsigned char>(c));
  return what;
}

// Decodes one group of `count` characters (1 to 4; fewer than 4 only at the
// end of the text) into `out`. Returns the number of bytes written and sets
// `problem` when the group is not a valid one; its bytes before the problem
// are written all the same.
std::size_t decode_group(const char* g, std::size_t count, std::uint8_t* out, std::string& problem) {
  if (count < 2) {
    problem = in_alphabet(g[0]) ? "a lone character at the end" : problem_with(g[0]);
    return 0;
  }
  if (!in_alphabet(g[0]) || !in_alphabet(g[1])) {
    problem = problem_with(in_alphabet(g[0]) ? g[1] : g[0]);
    return 0;
  }
  out[0] = static_cast<std::uint8_t>(value_of(g[0]) << 2 | value_of(g[1]) >> 4);
  const char* const kUnpadded = "the last group lacks its padding";
  if (count == 2) {
    problem = kUnpadded;
    return 1;
  }
  if (g[2] == '=') {
    if (count != 4) {
      problem = kUnpadded;
    } else if (g[3] != '=') {
      problem = "misplaced padding";
    }
    return 1;
  }
  if (!in_alphabet(g[2])) {
    problem = problem_with(g[2]);
    return 1;
  }
  out[1] = static_cast<std::uint8_t>(value_of(g[1]) << 4 | value_of(g[2]) >> 2);
  if (count == 3) {
    problem = kUnpadded;
    return 2;
  }
  if (g[3] == '=') return 2;
  if (!in_alphabet(g[3])) {
    problem = problem_with(g[3]);
    return 2;
  }
  out[2] = static_cast<std::uint8_t>(value_of(g[2]) << 6 | value_of(g[3]));
  return 3;
}

// Drops the line feeds from `size` characters at `text`, moving the rest
// down; returns how many are left.
std::size_t drop_line_feeds(char* text, std::size_t size) {
  char* const end = text + size;
  char* kept = text;
  for (char* line = text; line < end;) {
    char* feed = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (feed == nullptr) feed = end;
    const std::size_t length = static_cast<std::size_t>(feed - line);
    if (kept != line) std::memmove(kept, line, length);
    kept += length;
    line = feed + 1;
  }
  return static_cast<std::size_t>(kept - text);
}

// Keeps only the characters of the alphabet and "="; returns how many are left.
std::size_t drop_garbage(char* text, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (in_alphabet(text[i]) || text[i] == '=') text[kept++] = text[i];
  }
  return kept;
}

}  // namespace

Base64TextDecoder::Base64TextDecoder(bool ignore_garbage, std::size_t piece)
    : ignore_garbage_(ignore_garbage),
      piece_(piece),
      text_(kCarried + piece + 1),
      bytes_((kCarried + piece) / 4 * 3 + 3) {}

bool Base64TextDecoder::decode(std::size_t size) {
  written_ = 0;
  char* fresh = space();
  const std::size_t total = carried_ + (ignore_garbage_ ? drop_garbage(fresh, size) : drop_line_feeds(fresh, size));
  const std::size_t whole = total / 4 * 4;
  const bool valid = decode_whole_groups(whole);
  carried_ = total - whole;
  std::memmove(text_.data(), text_.data() + whole, carried_);
  return valid;
}

bool Base64TextDecoder::finish() {
  written_ = 0;
  if (carried_ == 0) return true;
  written_ = decode_group(text_.data(), carried_, bytes_.data(), problem_);
  carried_ = 0;
  return false;
}

// The library's decoder stops at the first "=" or NUL, so it is handed long
// runs of whole groups, and the rare group that stops it (padding, an
// invalid character) is taken alone.
bool Base64TextDecoder::decode_whole_groups(std::size_t size) {
  char* const text = text_.data();
  const char kept = text[size];
  text[size] = '\0';  // the library's decoder reads up to a NUL
  std::size_t at = 0;
  bool valid = true;
  while (at < size && valid) {
    const std::size_t run = size - at;
    int n = qe_base64_decode(bytes_.data() + written_, text + at, static_cast<int>(run / 4 * 3));
    if (n >= 0 && static_cast<std::size_t>(n) == run / 4 * 3) {
      written_ += static_cast<std::size_t>(n);
      break;
    }
    // A padding character or one outside the alphabet stopped the library:
    // the groups before the one that holds it are decoded again by
    // themselves, and that group alone. Where the library returned a count,
    // it stopped inside the group after the whole groups it decoded.
    const std::size_t stop = first_outside_alphabet(at + (n > 0 ? static_cast<std::size_t>(n) / 3 * 4 : 0), size);
    const std::size_t group = at + (stop - at) / 4 * 4;
    written_ += decode_run(at, group);
    if (group == size) break;  // nothing stopped it after all
    written_ += decode_group(text + group, 4, bytes_.data() + written_, problem_);
    valid = problem_.empty();
    at = group + 4;
  }
  text[size] = kept;
  return valid;
}

// The position of the first character outside the alphabet from `from` on,
// or `end` when there is none.
std::size_t Base64TextDecoder::first_outside_alphabet(std::size_t from, std::size_t end) const {
  while (from < end && in_alphabet(text_[from])) ++from;
  return from;
}

// Decodes the whole groups of alphabet characters text_[from, to) into
// bytes_ after the bytes written; returns the bytes it added.
std::size_t Base64TextDecoder::decode_run(std::size_t from, std::size_t to) {
  if (from == to) return 0;
  char* text = text_.data();
  const char kept = text[to];
  text[to] = '\0';
  int n = qe_base64_decode(bytes_.data() + written_, text + from, static_cast<int>((to - from) / 4 * 3));
  text[to] = kept;
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace qetool
