// Applications may define printf (some gettext headers do) or other plain words
// as macros before including the header; its attributes must not be caught.
#define printf qe_test_printf_macro
#define format qe_test_format_macro
#include "qeutil/strings.h"
#undef printf
#undef format

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "qeutil/memory.h"

namespace {

// A destination of exactly `capacity` bytes on the heap, so that ASan reports
// any write past it, filled with '#' so that untouched bytes show.
struct Destination {
  explicit Destination(std::size_t capacity, const char* initial = "")
      : capacity(capacity), bytes(new char[capacity]) {
    std::memset(bytes.get(), '#', capacity);
    if (capacity != 0) std::memcpy(bytes.get(), initial, std::strlen(initial) + 1);
  }
  std::string contents() const { return std::string(bytes.get(), capacity); }
  std::size_t capacity;
  std::unique_ptr<char[]> bytes;
};

struct PrefixCase {
  const char* text;
  const char* prefix;
  int exact;       // qe_strstart
  int folded;      // qe_stristart
};

constexpr PrefixCase kPrefixCases[] = {
    {"hello", "", 1, 1},
    {"", "", 1, 1},
    {"hello", "hel", 1, 1},
    {"hello", "hello", 1, 1},
    {"hello", "hello!", 0, 0},
    {"hel", "hello", 0, 0},
    {"", "h", 0, 0},
    {"hello", "HeL", 0, 1},
    {"HELLO world", "hello ", 0, 1},
    {"hello", "help", 0, 0},
    {"[x]", "{X}", 0, 0},          // '[' and '{' differ by 0x20 but are not letters
    {"@a", "`A", 0, 0},
    {"\xE9t\xE9", "\xC9T", 0, 0},  // bytes above 0x7F are never folded
    {"\xE9t\xE9", "\xE9T", 0, 1},
};

TEST(StringPrefix, ExactAndFoldedTables) {
  for (const PrefixCase& c : kPrefixCases) {
    const std::size_t prefix_length = std::strlen(c.prefix);
    const char* const sentinel = "untouched";
    const char* rest = sentinel;
    EXPECT_EQ(qe_strstart(c.text, c.prefix, &rest), c.exact) << c.text << " / " << c.prefix;
    EXPECT_EQ(rest, c.exact ? c.text + prefix_length : sentinel) << c.text << " / " << c.prefix;
    EXPECT_EQ(qe_strstart(c.text, c.prefix, nullptr), c.exact);

    rest = sentinel;
    EXPECT_EQ(qe_stristart(c.text, c.prefix, &rest), c.folded) << c.text << " / " << c.prefix;
    EXPECT_EQ(rest, c.folded ? c.text + prefix_length : sentinel) << c.text << " / " << c.prefix;
    EXPECT_EQ(qe_stristart(c.text, c.prefix, nullptr), c.folded);
  }
}

struct SearchCase {
  const char* haystack;
  const char* needle;
  std::ptrdiff_t found;  // offset into the haystack, or -1
};

constexpr SearchCase kSearchCases[] = {
    {"", "", 0},
    {"abc", "", 0},
    {"", "a", -1},
    {"abc", "abcd", -1},
    {"Hello World", "world", 6},
    {"Hello World", "O W", 4},
    {"abcABCabc", "CaB", 2},         // the leftmost of several
    {"aaaab", "AAB", 2},             // a partial match that restarts one byte later
    {"xyz", "XYZ", 0},
    {"xyz", "z", 2},
    {"xyz", "zz", -1},
    {"caf\xE9", "CAF\xC9", -1},      // no folding above 0x7F
    {"caf\xE9!", "F\xE9", 2},
    {"[]", "{", -1},
};

TEST(StringSearch, CaseInsensitiveTable) {
  for (const SearchCase& c : kSearchCases) {
    const char* found = qe_stristr(c.haystack, c.needle);
    if (c.found < 0) {
      EXPECT_EQ(found, nullptr) << c.haystack << " / " << c.needle;
    } else {
      EXPECT_EQ(found, c.haystack + c.found) << c.haystack << " / " << c.needle;
    }
  }
}

std::string ascii_upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Against a model: upper-case both strings in ASCII and let std::string search.
TEST(StringSearch, MatchesFoldedFindOnRandomStrings) {
  std::mt19937 random(7);
  const char alphabet[] = "aAbB\xE9\xC9";
  auto draw = [&](std::size_t max_length) {
    std::string s(random() % (max_length + 1), ' ');
    for (char& c : s) c = alphabet[random() % (sizeof alphabet - 1)];
    return s;
  };
  for (int round = 0; round < 20000; round++) {
    const std::string haystack = draw(12), needle = draw(4);
    const std::size_t expected = ascii_upper(haystack).find(ascii_upper(needle));
    const char* found = qe_stristr(haystack.c_str(), needle.c_str());
    if (expected == std::string::npos) {
      ASSERT_EQ(found, nullptr) << haystack << " / " << needle;
    } else {
      ASSERT_EQ(found, haystack.c_str() + expected) << haystack << " / " << needle;
    }
    ASSERT_EQ(qe_stristart(haystack.c_str(), needle.c_str(), nullptr), expected == 0 ? 1 : 0)
        << haystack << " / " << needle;
  }
}

TEST(StringCopy, CutsToCapacityAndReportsSourceLength) {
  struct {
    std::size_t capacity;
    std::string expected;  // the whole destination afterwards
  } cases[] = {
      {0, ""},
      {1, std::string("\0", 1)},
      {3, std::string("ab\0", 3)},
      {5, std::string("abcd\0", 5)},
      {6, std::string("abcde\0", 6)},
      {10, std::string("abcde\0####", 10)},
  };
  for (const auto& c : cases) {
    Destination dest(c.capacity);
    EXPECT_EQ(qe_strlcpy(dest.bytes.get(), "abcde", c.capacity), 5u) << c.capacity;
    EXPECT_EQ(dest.contents(), c.expected) << c.capacity;
  }
}

TEST(StringCopy, AgreesWithModelForEveryCapacity) {
  const std::string source = "The quick brown fox jumps over the lazy dog, twice over.";
  for (std::size_t length = 0; length <= source.size(); length += 7) {
    const std::string s = source.substr(0, length);
    for (std::size_t capacity = 0; capacity <= length + 2; capacity++) {
      Destination dest(capacity);
      ASSERT_EQ(qe_strlcpy(dest.bytes.get(), s.c_str(), capacity), length);
      if (capacity == 0) continue;
      const std::size_t kept = std::min(length, capacity - 1);
      std::string expected = s.substr(0, kept) + '\0';
      expected.resize(capacity, '#');
      ASSERT_EQ(dest.contents(), expected) << length << " " << capacity;
    }
  }
}

TEST(StringAppend, CutsToCapacityAndReportsIntendedLength) {
  struct {
    std::size_t capacity;
    const char* visible;
  } cases[] = {
      {0, nullptr}, {2, nullptr}, {4, "abc"}, {5, "abcd"}, {6, "abcde"}, {12, "abcde"},
  };
  for (const auto& c : cases) {
    // Capacities 0 and 2 sit below the length the string already has: the
    // string lives in a larger array and must come through untouched.
    Destination dest(std::max<std::size_t>(c.capacity, 4), "abc");
    const std::string before = dest.contents();
    EXPECT_EQ(qe_strlcat(dest.bytes.get(), "de", c.capacity), 5u) << c.capacity;
    if (!c.visible) {
      EXPECT_EQ(dest.contents(), before) << c.capacity;
      continue;
    }
    std::string expected = std::string(c.visible) + '\0';
    expected.resize(dest.capacity, '#');
    EXPECT_EQ(dest.contents(), expected) << c.capacity;
  }
}

// Against the rule written out: nothing is written unless there is room for
// one more byte, otherwise as much of the source as fits and a NUL.
TEST(StringAppend, AgreesWithModelForEveryCapacity) {
  const std::string text = "The quick brown fox jumps over the lazy dog.";
  for (std::size_t start = 0; start <= 20; start += 4) {
    for (std::size_t added = 0; added <= 24; added += 6) {
      const std::string head = text.substr(0, start), piece = text.substr(start, added);
      for (std::size_t capacity = 0; capacity <= start + added + 2; capacity++) {
        Destination dest(std::max(capacity, start + 1), head.c_str());
        std::string expected = dest.contents();
        if (start + 1 < capacity) {
          const std::size_t kept = std::min(added, capacity - start - 1);
          expected.replace(start, kept + 1, piece.substr(0, kept) + '\0');
        }
        ASSERT_EQ(qe_strlcat(dest.bytes.get(), piece.c_str(), capacity), start + added);
        ASSERT_EQ(dest.contents(), expected) << start << " + " << added << " @ " << capacity;
      }
    }
  }
}

// One array that holds both strings of an overlapping copy or append: three
// terminated texts, then bytes that only show what was written.
constexpr char kSharedBytes[] = "0123456789\0abcdefghijklm\0NOPQ\0######";
constexpr std::size_t kSharedSize = sizeof kSharedBytes;
using SharedArray = std::array<char, kSharedSize>;

SharedArray shared_array() {
  SharedArray bytes;
  std::memcpy(bytes.data(), kSharedBytes, kSharedSize);
  return bytes;
}

// What a copy of `capacity` bytes to offset `to` leaves when the text it
// copies is taken from the array before anything is written.
void cut_copy(SharedArray& bytes, std::size_t to, const std::string& text, std::size_t capacity) {
  const std::size_t kept = std::min(text.size(), capacity - 1);
  std::memcpy(bytes.data() + to, text.data(), kept);
  bytes[to + kept] = '\0';
}

// Source and destination in one array, at every pair of offsets and for every
// capacity that stays in the array, the source before, inside, after and on
// the destination: the text moved is the one the source held on entry.
TEST(StringOverlap, CopyTakesTheSourceAsItWasOnEntry) {
  for (std::size_t from = 0; from < kSharedSize; from++) {
    for (std::size_t to = 0; to < kSharedSize; to++) {
      for (std::size_t capacity = 0; to + capacity <= kSharedSize; capacity++) {
        SharedArray bytes = shared_array();
        const std::string text(bytes.data() + from);
        SharedArray expected = bytes;
        if (capacity != 0) cut_copy(expected, to, text, capacity);
        ASSERT_EQ(qe_strlcpy(bytes.data() + to, bytes.data() + from, capacity), text.size());
        ASSERT_EQ(bytes, expected) << from << " to " << to << " within " << capacity;
      }
    }
  }
}

TEST(StringOverlap, AppendTakesTheSourceAsItWasOnEntry) {
  for (std::size_t from = 0; from < kSharedSize; from++) {
    for (std::size_t to = 0; to < kSharedSize; to++) {
      for (std::size_t capacity = 0; to + capacity <= kSharedSize; capacity++) {
        SharedArray bytes = shared_array();
        const std::string head(bytes.data() + to), text(bytes.data() + from);
        SharedArray expected = bytes;
        if (head.size() + 1 < capacity) cut_copy(expected, to + head.size(), text, capacity - head.size());
        ASSERT_EQ(qe_strlcat(bytes.data() + to, bytes.data() + from, capacity), head.size() + text.size());
        ASSERT_EQ(bytes, expected) << from << " to " << to << " within " << capacity;
      }
    }
  }
  // A string appended to itself is doubled, as far as it fits.
  char twice[16] = "abc";
  EXPECT_EQ(qe_strlcat(twice, twice, sizeof twice), 6u);
  EXPECT_STREQ(twice, "abcabc");
  EXPECT_EQ(qe_strlcat(twice, twice, 10), 12u);
  EXPECT_STREQ(twice, "abcabcabc");
}

TEST(StringAppend, FormattedAppendCutsLikeAppend) {
  struct {
    std::size_t capacity;
    const char* visible;
  } cases[] = {
      {0, "ab"}, {1, "ab"}, {2, "ab"}, {3, "ab"}, {4, "ab4"}, {5, "ab42"}, {9, "ab42"},
  };
  for (const auto& c : cases) {
    Destination dest(std::max<std::size_t>(c.capacity, 3), "ab");
    EXPECT_EQ(qe_strlcatf(dest.bytes.get(), c.capacity, "%d", 42), 4u) << c.capacity;
    std::string expected = std::string(c.visible) + '\0';
    expected.resize(dest.capacity, '#');
    EXPECT_EQ(dest.contents(), expected) << c.capacity;
  }
}

TEST(StringAppend, FormattedAppendAgreesWithPlainAppend) {
  const char* pieces[] = {"", "x", "hello", "a longer piece of text"};
  for (const char* start : pieces) {
    for (const char* piece : pieces) {
      for (std::size_t capacity = 0; capacity <= 32; capacity++) {
        Destination plain(std::max<std::size_t>(capacity, std::strlen(start) + 1), start);
        Destination formatted(plain.capacity, start);
        const std::size_t expected = qe_strlcat(plain.bytes.get(), piece, capacity);
        ASSERT_EQ(qe_strlcatf(formatted.bytes.get(), capacity, "%s", piece), expected);
        ASSERT_EQ(formatted.contents(), plain.contents()) << start << " + " << piece << " @ " << capacity;
      }
    }
  }
}

TEST(StringAppend, FormatterFailureLeavesDestinationAndReadsAsCut) {
  // In the "C" locale a wide character above 0x7F has no multibyte form, and
  // the formatter gives up with an error after writing part of its text.
  char probe[8];
  if (std::snprintf(probe, sizeof probe, "%ls", L"\u0100") >= 0) {
    GTEST_SKIP() << "this platform's formatter writes U+0100 in the C locale instead of failing";
  }
  for (const char* start : {"", "ab"}) {
    Destination dest(16, start);
    EXPECT_EQ(qe_strlcatf(dest.bytes.get(), dest.capacity, "xy%lsz", L"\u0100"), SIZE_MAX);
    EXPECT_STREQ(dest.bytes.get(), start);
  }
}

std::string printf_fixed(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST(StringDouble, FixedNotationCutToFifteenCharacters) {
  EXPECT_EQ(printf_fixed(1.5), "1.500000");
  struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.500000"}, {-0.5, "-0.500000"}, {1e20, "100000000000000"},
  };
  for (const auto& c : cases) {
    char* text = qe_d2str(c.value);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    qe_free(text);
  }
  const double values[] = {0.0, -0.0, 0.1, 1e-7, -1e-7, 123456789.125, 1e15, -1e15, 2.5e-300,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(), HUGE_VAL, -HUGE_VAL, NAN};
  for (double value : values) {
    char* text = qe_d2str(value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text) % 16, 0u);
    EXPECT_EQ(text, printf_fixed(value)) << value;
    qe_free(text);
  }
}

}  // namespace
