// The byte views of the C++ interface: what converts to them and what does
// not, sub-views, hexadecimal text, wiping, pieces and overlaps.
#include "qeutil/bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// What the interface's signatures accept, and what they must refuse: text
// through a view of characters only, writable views of writable bytes only.
static_assert(std::is_convertible_v<std::span<const std::byte>, qe::ByteView>);
static_assert(std::is_convertible_v<std::span<const std::uint8_t>, qe::ByteView>);
static_assert(std::is_convertible_v<std::string_view, qe::ByteView>);
// Text converts as a string, a string_view or a character array, while line by line below a vector
// of char or int is refused, so a container of text or wider elements can't slip in as bytes by
// accident.
static_assert(std::is_convertible_v<const std::string&, qe::ByteView>);
static_assert(std::is_convertible_v<const char (&)[4], qe::ByteView>);
static_assert(std::is_convertible_v<const std::vector<std::uint8_t>&, qe::ByteView>);
// The conversion runs one way: a writable view can be read through a ByteView, but the refusal of
// the reverse further down keeps read-only bytes from becoming writable.
static_assert(std::is_convertible_v<qe::MutableByteView, qe::ByteView>);
static_assert(!std::is_convertible_v<const std::vector<char>&, qe::ByteView>);
static_assert(!std::is_convertible_v<const std::vector<int>&, qe::ByteView>);
static_assert(std::is_convertible_v<std::span<std::byte>, qe::MutableByteView>);
static_assert(std::is_convertible_v<std::vector<std::uint8_t>&, qe::MutableByteView>);
static_assert(!std::is_convertible_v<const std::vector<std::uint8_t>&, qe::MutableByteView>);
static_assert(!std::is_convertible_v<std::span<const std::byte>, qe::MutableByteView>);
static_assert(!std::is_convertible_v<std::string&, qe::MutableByteView>);
static_assert(!std::is_convertible_v<qe::ByteView, qe::MutableByteView>);
// A null literal must not convert, even though a const char* can be turned into a view explicitly,
// as CharacterArraysEndWithinThemselves does.
static_assert(!std::is_convertible_v<std::nullptr_t, qe::ByteView>);

TEST(BytesCxx, ViewsSeeTheCallersBytes) {
  std::vector<std::uint8_t> octets(5);
  std::array<std::byte, 3> bytes{};
  const std::string text = "text";
  std::uint8_t raw[7] = {};
  // Implicit conversion builds every element, so this list also shows that the calls compile
  // without casts. The three arrays here are parallel: entry i of each describes the same source.
  const qe::ByteView views[] = {octets, bytes, text, "literal", std::string_view("ab\0c", 4), raw,
                                qe::MutableByteView(octets)};
  // A null entry means that the address is not compared, because the two literals have no named
  // object to compare with; their sizes are still checked.
  const void* starts[] = {octets.data(), bytes.data(), text.data(), nullptr, nullptr, raw, octets.data()};
  // "literal" counts 7 without its terminator, and the string_view keeps its embedded NUL and
  // counts 4. The uint8_t array holds only zeros yet counts all 7, since zero ends nothing in an
  // array of octets.
  const std::size_t sizes[] = {5, 3, 4, 7, 4, 7, 5};
  for (std::size_t i = 0; i < std::size(views); i++) {
    EXPECT_EQ(views[i].size(), sizes[i]) << i;
    if (starts[i]) {
      EXPECT_EQ(static_cast<const void*>(views[i].data()), starts[i]) << i;
    }
  }
  EXPECT_TRUE(qe::ByteView().empty());
}

// A character array is read up to its first NUL and never past its end: one
// that holds no NUL, followed in memory by more text, is viewed whole.
TEST(BytesCxx, CharacterArraysEndWithinThemselves) {
  struct {
    char text[4];
    char after[4];
  } adjacent;
  // All eight bytes become 'x', then only the last is set to NUL. A scan that ran past the end of
  // text would therefore stop at 7 instead of the expected 4.
  std::memset(&adjacent, 'x', sizeof adjacent);
  adjacent.after[3] = '\0';
  char with_nul[8] = "ab";
  const char literal[] = "literal";
  EXPECT_EQ(qe::ByteView(adjacent.text).size(), 4u);
  EXPECT_EQ(static_cast<const void*>(qe::ByteView(adjacent.text).data()), adjacent.text);
  EXPECT_EQ(qe::ByteView(with_nul).size(), 2u);
  EXPECT_EQ(qe::ByteView(literal).size(), 7u);
  // A plain pointer carries no array length, so its view ends at the NUL: "xxx" gives 3.
  const char* pointer = adjacent.after;
  EXPECT_EQ(qe::ByteView(pointer).size(), 3u);
}

TEST(BytesCxx, Subviews) {
  const std::string text = "0123456789";
  const qe::ByteView view(text);
  // Ranges are clipped to the view: {7, 5} keeps the 3 characters left, and an offset at or past
  // the end gives an empty view. In {4, SIZE_MAX} the sum of offset and count wraps round to 3, so
  // clipping has to compare count with the size minus the offset.
  const struct {
    std::size_t offset, count;
    std::string_view expected;
  } cases[] = {
      {0, 3, "012"}, {7, 3, "789"}, {7, 5, "789"}, {10, 1, ""}, {11, 1, ""}, {3, 0, ""}, {4, SIZE_MAX, "456789"},
  };
  for (const auto& c : cases) {
    const qe::ByteView sub = view.subview(c.offset, c.count);
    EXPECT_EQ(std::string(sub.begin(), sub.end()), c.expected) << c.offset << " " << c.count;
  }
  std::vector<std::uint8_t> writable(10);
  // Without a count the subview runs to the end, so 10 - 8 leaves 2 bytes, and an offset of 12
  // leaves none.
  EXPECT_EQ(qe::MutableByteView(writable).subview(8).size(), 2u);
  EXPECT_EQ(qe::MutableByteView(writable).subview(12).size(), 0u);
}

TEST(BytesCxx, HexOfEveryByte) {
  std::vector<std::uint8_t> all(256);
  std::string expected;
  for (std::size_t i = 0; i < all.size(); i++) {
    all[i] = static_cast<std::uint8_t>(i);
    // Two digits and the terminator that snprintf writes.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(i));
    expected += digits;
  }
  EXPECT_EQ(qe::to_hex(all), expected);
  EXPECT_EQ(qe::to_hex(qe::ByteView()), "");
}

TEST(BytesCxx, SecureWipe) {
  std::array<std::uint8_t, 40> buffer;
  buffer.fill(0xA5);
  // Wipes indices 10 to 29 only; the 0xA5 bytes on both sides show whether the wipe strays outside
  // its range.
  qe::secure_wipe(buffer.data() + 10, 20);
  for (std::size_t i = 0; i < buffer.size(); i++) EXPECT_EQ(buffer[i], i >= 10 && i < 30 ? 0 : 0xA5) << i;
  struct Record {
    std::uint64_t words[3];
    int flag;
  } record{{1, 2, 3}, 4};
  qe::secure_wipe(record);
  // The OR of the four fields is zero only if each of them is zero.
  EXPECT_EQ(record.words[0] | record.words[1] | record.words[2] | static_cast<std::uint64_t>(record.flag), 0u);
}

// Pieces cover the view in order, none longer than the limit, none empty.
TEST(BytesCxx, PiecesCoverTheView) {
  std::vector<std::uint8_t> bytes(23);
  // Each byte holds its own index, so a piece that is repeated, lost or out of order changes the
  // collected sequence.
  for (std::size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<std::uint8_t>(i);
  for (std::size_t size : {0u, 1u, 6u, 7u, 23u}) {
    for (std::size_t limit : {1u, 6u, 7u, 100u}) {
      std::vector<std::uint8_t> seen;
      std::size_t calls = 0;
      qe::detail::for_each_piece<int>(std::span(bytes).first(size), limit, [&](const std::uint8_t* data, int n) {
        EXPECT_GT(n, 0);
        EXPECT_LE(static_cast<std::size_t>(n), limit);
        seen.insert(seen.end(), data, data + n);
        calls++;
      });
      EXPECT_EQ(seen, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
      // The quotient is rounded up: 23 bytes in pieces of at most 7 take (23 + 6) / 7 = 4 calls,
      // of 7, 7, 7 and 2 bytes. A size of 0 gives 0, so the callback must not run at all.
      EXPECT_EQ(calls, (size + limit - 1) / limit) << size << " in " << limit;
    }
  }
  static_assert(qe::detail::max_length<int>() == INT_MAX);
  static_assert(qe::detail::max_length<std::size_t>() == SIZE_MAX);
}

TEST(BytesCxx, PartialOverlaps) {
  std::vector<std::uint8_t> buffer(32);
  const qe::ByteView all(buffer);
  // Partial means that the ranges share bytes but start at different addresses. {0, 16} and {0, 8}
  // start together, so they are not partial, and {0, 16} and {16, 16} only touch. One shared byte
  // is enough in {0, 16} and {15, 1}, and an empty range overlaps nothing, even when it lies
  // inside the other.
  const struct {
    std::size_t a_offset, a_size, b_offset, b_size;
    bool partial;
  } cases[] = {
      {0, 16, 0, 16, false},  {0, 16, 0, 8, false},  {0, 16, 16, 16, false}, {16, 16, 0, 16, false},
      {0, 16, 1, 16, true},   {1, 16, 0, 16, true},  {0, 16, 15, 1, true},   {4, 4, 0, 32, true},
      {0, 0, 0, 16, false},   {8, 0, 0, 16, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qe::detail::overlap_partially(all.subview(c.a_offset, c.a_size), all.subview(c.b_offset, c.b_size)),
              c.partial)
        << c.a_offset << "+" << c.a_size << " and " << c.b_offset << "+" << c.b_size;
  }
  std::vector<std::uint8_t> other(16);
  EXPECT_FALSE(qe::detail::overlap_partially(all, other));
}

}  // namespace
