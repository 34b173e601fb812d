#include "qeutil/lzo.hpp"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform_testing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  qe::LzoResult result;
  Bytes out;  // the decoded bytes only
};

// Decodes `stream` into an area of `area` bytes, each in a buffer that ends
// right after its padding, so that the address sanitizer sees any reach past it.
Decoded decode(const Bytes& stream, std::size_t area) {
  Bytes in(stream);
  in.resize(stream.size() + qe::lzo_input_padding);
  Bytes out(area + qe::lzo_output_padding, 0xA5);
  const std::optional<qe::LzoInput> input = qe::LzoInput::first(in, stream.size());
  const std::optional<qe::LzoOutput> output = qe::LzoOutput::first(out, area);
  EXPECT_TRUE(input && output);
  const qe::LzoResult result = qe::lzo1x_decode(*input, *output);
  EXPECT_LE(result.produced, area);
  EXPECT_LE(result.consumed, stream.size());
  out.resize(result.produced);
  return {result, out};
}

Bytes compressed(const Bytes& data) {
  static const bool initialised = lzo_init() == LZO_E_OK;
  EXPECT_TRUE(initialised);
  Bytes out(data.size() + data.size() / 16 + 64 + 3);
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  lzo_uint length = out.size();
  EXPECT_EQ(lzo1x_1_compress(data.data(), data.size(), out.data(), &length, work.data()), LZO_E_OK);
  out.resize(length);
  return out;
}

Bytes sample(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  // Runs of a few symbols, so that matches of every kind occur.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : i / 7 % 5);
  return data;
}

TEST(LzoCxx, StreamsWithKnownResults) {
  struct Case {
    const char* what;
    Bytes stream;
    std::size_t area;
    int flags;
    std::size_t produced, consumed;
  };
  const Case cases[] = {
      {"end marker alone", {17, 0, 0}, 16, 0, 0, 3},
      {"data after the end marker", {17, 0, 0, 1, 2, 3}, 16, 0, 0, 3},
      {"empty input", {}, 16, QE_LZO_INPUT_EXHAUSTED, 0, 0},
      {"one literal, distance-1 match", {18, 65, 40, 0, 0, 17, 0, 0}, 16, 0, 11, 8},
      {"three literals, distance-3 match", {20, 65, 66, 67, 50, 8, 0, 17, 0, 0}, 23, 0, 23, 10},
      {"same into 22 bytes", {20, 65, 66, 67, 50, 8, 0, 17, 0, 0}, 22, QE_LZO_OUTPUT_EXHAUSTED, 22, 8},
      {"distance before the output", {18, 65, 40, 8, 0, 17, 0, 0}, 16, QE_LZO_BAD_REFERENCE, 1, 6},
      {"end marker of length 2", {18, 65, 18, 0, 0}, 16, QE_LZO_MALFORMED, 1, 5},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.stream, c.area);
    EXPECT_EQ(d.result.flags, c.flags) << c.what;
    EXPECT_EQ(d.result.produced, c.produced) << c.what;
    EXPECT_EQ(d.result.consumed, c.consumed) << c.what;
    EXPECT_EQ(d.result.ok(), c.flags == 0) << c.what;
  }
  const Decoded pattern = decode({20, 65, 66, 67, 50, 8, 0, 17, 0, 0}, 23);
  EXPECT_EQ(std::string(pattern.out.begin(), pattern.out.end()), "ABCABCABCABCABCABCABCAB");
  const qe::LzoResult flags{0, 0, QE_LZO_INPUT_EXHAUSTED | QE_LZO_MALFORMED};
  EXPECT_TRUE(flags.input_exhausted() && flags.malformed() && !flags.output_exhausted() && !flags.bad_reference());
}

TEST(LzoCxx, DecodesWhatLiblzo2Compressed) {
  for (std::size_t size : {0u, 1u, 3u, 100u, 4096u, 100000u}) {
    const Bytes data = sample(size, static_cast<unsigned>(size));
    const Bytes stream = compressed(data);
    const Decoded d = decode(stream, data.size());
    EXPECT_TRUE(d.result.ok()) << size;
    EXPECT_EQ(d.result.consumed, stream.size());
    EXPECT_EQ(d.out, data);
  }
}

// Mutated and cut streams into areas of all sizes give exactly what the C
// function reports, counts and bytes.
TEST(LzoCxx, AgreesWithTheCFunctionOnDamagedStreams) {
  std::mt19937 random(43);
  const Bytes data = sample(3000, 1);
  const Bytes good = compressed(data);
  for (int round = 0; round < 400; ++round) {
    Bytes stream = good;
    for (int flips = round % 4; flips > 0; --flips) stream[random() % stream.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    stream.resize(stream.size() - random() % (round % 3 == 0 ? stream.size() : 2));
    const std::size_t area = random() % 3 == 0 ? data.size() : random() % (data.size() + 10);
    const Decoded d = decode(stream, area);

    Bytes in(stream);
    in.resize(stream.size() + QE_LZO_INPUT_PADDING);
    Bytes out(area + QE_LZO_OUTPUT_PADDING);
    int in_left = static_cast<int>(stream.size()), out_left = static_cast<int>(area);
    const int flags = qe_lzo1x_decode(out.data(), &out_left, in.data(), &in_left);
    ASSERT_EQ(d.result.flags, flags) << round;
    ASSERT_EQ(d.result.produced, area - static_cast<std::size_t>(out_left)) << round;
    ASSERT_EQ(d.result.consumed, stream.size() - static_cast<std::size_t>(in_left)) << round;
    out.resize(d.result.produced);
    ASSERT_EQ(d.out, out) << round;
  }
}

TEST(LzoCxx, ViewsExistOnlyWithTheirPadding) {
  Bytes buffer(20);
  struct Case {
    std::size_t buffer_size, size;
    bool made;
  };
  const Case cases[] = {
      {20, 13, true}, {20, 14, false}, {20, 0, true}, {7, 0, true}, {6, 0, false}, {0, 0, false},
      {20, std::numeric_limits<std::size_t>::max(), false}, {20, 20, false},
  };
  for (const Case& c : cases) {
    const std::span<std::uint8_t> whole(buffer.data(), c.buffer_size);
    EXPECT_EQ(qe::LzoInput::first(whole, c.size).has_value(), c.made) << c.buffer_size << " " << c.size;
    EXPECT_EQ(qe::LzoOutput::first(whole, c.size).has_value(), c.made) << c.buffer_size << " " << c.size;
  }
  // Every byte type the interface takes.
  std::byte bytes[10]{};
  const std::string_view text("\x11\x00\x00padding", 10);
  EXPECT_TRUE(qe::LzoInput::first(bytes, 3) && qe::LzoOutput::first(bytes, 3));
  std::uint8_t area[7];
  const qe::LzoResult r = qe::lzo1x_decode(*qe::LzoInput::first(text, 3), *qe::LzoOutput::first(area, 0));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.consumed, 3u);
}

// A view keeps the address of its buffer, so a temporary buffer, gone by the
// next statement, makes none; lvalues and views of other storage do.
template <class View, class Buffer>
concept makes = requires(Buffer&& buffer) { View::first(std::forward<Buffer>(buffer), 0); };
static_assert(makes<qe::LzoInput, Bytes&> && makes<qe::LzoInput, const Bytes&> &&
              makes<qe::LzoInput, std::span<const std::uint8_t>> && makes<qe::LzoInput, std::string_view> &&
              makes<qe::LzoInput, const std::string&> && makes<qe::LzoOutput, Bytes&> &&
              makes<qe::LzoOutput, std::span<std::uint8_t>>);
static_assert(!makes<qe::LzoInput, Bytes> && !makes<qe::LzoInput, std::string> && !makes<qe::LzoOutput, Bytes>);

TEST(LzoCxx, OverlappingBuffersAreRefused) {
  Bytes shared(100, 0);
  shared[0] = 17;  // an end marker
  const std::span<std::uint8_t> whole(shared);
  // The input with its padding is [0, 10); an output starting there overlaps.
  for (std::size_t start : {0u, 5u, 9u}) {
    const qe::LzoResult r =
        qe::lzo1x_decode(*qe::LzoInput::first(whole, 3), *qe::LzoOutput::first(whole.subspan(start), 10));
    EXPECT_EQ(r.flags, qe::lzo_areas_overlap) << start;
    EXPECT_EQ(r.produced, 0u);
  }
  // An output area before the input: its padding counts as much as the area.
  shared[10] = 17;
  for (std::size_t area : {4u, 10u}) {
    const qe::LzoResult r =
        qe::lzo1x_decode(*qe::LzoInput::first(whole.subspan(10), 3), *qe::LzoOutput::first(whole.first(20), area));
    EXPECT_EQ(r.flags, qe::lzo_areas_overlap) << area;
  }
  // An output buffer whose padding ends where the input starts does not overlap it.
  EXPECT_TRUE(qe::lzo1x_decode(*qe::LzoInput::first(whole.subspan(10), 3), *qe::LzoOutput::first(whole.first(10), 3)).ok());
}

// A stream or an area beyond INT_MAX bytes is taken as INT_MAX bytes; only the
// first pages of either are touched.
TEST(LzoCxx, AreasBeyondTheCCountsAreCut) {
  const std::size_t length = std::size_t{std::numeric_limits<int>::max()} + 4096;
  const platform_testing::Pages area(length, platform_testing::Access::read_write);
  if (!area.mapped()) GTEST_SKIP() << "no room for " << length << " bytes of address space";
  const platform_testing::Pages long_input(length, platform_testing::Access::read_write);
  if (!long_input.mapped()) GTEST_SKIP() << "no room for twice " << length << " bytes of address space";
  const Bytes data = sample(5000, 2);
  const Bytes stream = compressed(data);
  Bytes in(stream);
  in.resize(stream.size() + qe::lzo_input_padding);
  const std::span<std::uint8_t> out(area.data(), length);
  const qe::LzoResult r = qe::lzo1x_decode(*qe::LzoInput::first(in, stream.size()),
                                           *qe::LzoOutput::first(out, length - qe::lzo_output_padding));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.produced, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));

  // The stream at the start of a longer input: decoding ends at its end marker.
  const std::span<std::uint8_t> input(long_input.data(), length);
  std::copy(stream.begin(), stream.end(), input.begin());
  Bytes plain(data.size() + qe::lzo_output_padding);
  const qe::LzoResult from_long = qe::lzo1x_decode(*qe::LzoInput::first(input, length - qe::lzo_input_padding),
                                                   *qe::LzoOutput::first(plain, data.size()));
  EXPECT_TRUE(from_long.ok());
  EXPECT_EQ(from_long.consumed, stream.size());
  plain.resize(data.size());
  EXPECT_EQ(plain, data);
}

}  // namespace
