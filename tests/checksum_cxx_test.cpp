// The C++ checksums against zlib, the catalogue's check values and a bitwise
// model of the CRC register.
#include "qeutil/checksum.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checksum_reference.h"
#include "cipher_testing.h"
#include "hash_testing.h"

namespace {

using hash_testing::Bytes;

// The _z functions of zlib take a size_t length, so no buffer has to be split here.
std::uint32_t zlib_adler32(std::uint32_t start, const Bytes& bytes) {
  return static_cast<std::uint32_t>(::adler32_z(start, bytes.data(), bytes.size()));
}
std::uint32_t zlib_crc32(std::uint32_t start, const Bytes& bytes) {
  return static_cast<std::uint32_t>(::crc32_z(start, bytes.data(), bytes.size()));
}

// Random buffers, started from 1 or 0 and from the value of the bytes before.
TEST(ChecksumCxx, Adler32AndCrc32EqualZlib) {
  // The fixed seed gives the same buffers on every run, so a failure can be repeated.
  std::mt19937_64 rng(32);
  // 1 and 0 are the values of an empty message for Adler-32 and CRC-32. The loop's first size is
  // 0, which must return the start value unchanged.
  std::uint32_t adler = 1, crc = 0;
  // The sizes sit on and around 4, 16 and 256, and around 5552, the longest run that zlib sums
  // before it has to reduce modulo 65521.
  for (std::size_t size : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 255u, 256u, 1000u, 5552u, 5553u, 70000u}) {
    const Bytes bytes = hash_testing::random_bytes(rng, size);
    EXPECT_EQ(qe::adler32(bytes), zlib_adler32(1, bytes)) << size;
    EXPECT_EQ(qe::crc32(bytes), zlib_crc32(0, bytes)) << size;
    EXPECT_EQ(qe::adler32(bytes, adler), zlib_adler32(adler, bytes)) << size;
    EXPECT_EQ(qe::crc32(bytes, crc), zlib_crc32(crc, bytes)) << size;
    adler = qe::adler32(bytes, adler);
    crc = qe::crc32(bytes, crc);
  }
  // Bytes of 0xFF make the sums grow fastest, which would expose a reduction that comes too late.
  const Bytes ones(100000, 0xFF);
  EXPECT_EQ(qe::adler32(ones), zlib_adler32(1, ones));
}

// qe_adler32_update takes an unsigned int: a longer view must reach it in
// pieces. (qe_crc takes a size_t.)
TEST(ChecksumCxx, Adler32OfAViewLongerThanThirtyTwoBits) {
  // 4294967298 bytes: cut to 32 bits, the length would be 2.
  const std::uint64_t size = std::uint64_t{UINT_MAX} + 3;
  const auto zeros = hash_testing::long_zero_pages(size);
  if (!zeros) GTEST_SKIP() << "no view of " << size << " bytes here, or too slow to sum";
  // Over zeros the low half stays 1 and the high half grows by 1 per byte modulo 65521, so the
  // result still depends on the length and a lost piece shows.
  EXPECT_EQ(qe::adler32(std::span(zeros->data(), zeros->size())),
            static_cast<std::uint32_t>(::adler32_z(1, zeros->data(), zeros->size())));
}

qe::CrcModel model_from(const std::map<std::string, std::string>& row) {
  const auto hex = [](const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); };
  EXPECT_EQ(row.at("refin"), row.at("refout")) << row.at("name");
  // The model has a single flag for bit order, so refin alone fills it; the check above reports a
  // row whose refout differs. The numeric columns other than width are read as hexadecimal.
  return {std::stoi(row.at("width")), hex(row.at("poly")), row.at("refin") == "true", hex(row.at("init")),
          hex(row.at("xorout"))};
}

// Each catalogue model gives its check value over "123456789", also when the
// message is fed in pieces through start, update and finish.
TEST(ChecksumCxx, CrcModelsGiveTheCatalogueCheckValues) {
  const auto rows = cipher_testing::read_tsv("crc_models.tsv");
  // A minimum number of rows keeps a nearly empty table from passing without testing anything.
  ASSERT_GE(rows.size(), 10u);
  for (const auto& row : rows) {
    const auto crc = qe::Crc::create(model_from(row));
    ASSERT_TRUE(crc.has_value()) << row.at("name");
    const std::uint32_t check = static_cast<std::uint32_t>(std::stoul(row.at("check"), nullptr, 16));
    EXPECT_EQ(crc->checksum("123456789"), check) << row.at("name");
    std::uint32_t running = crc->start();
    // The empty piece must leave the running value as it was.
    for (std::string_view piece : {"1", "", "2345", "678", "9"}) running = crc->update(running, piece);
    EXPECT_EQ(crc->finish(running), check) << row.at("name") << " in pieces";
  }
}

// The register driven one message bit at a time, in the catalogue's terms.
std::uint32_t model_crc(const qe::CrcModel& m, const Bytes& message) {
  // Reverses the lowest width bits: 0x07 at width 8 becomes 0xE0.
  const auto reflect = [](std::uint32_t x, int width) {
    std::uint32_t r = 0;
    for (int bit = 0; bit < width; bit++) r |= ((x >> bit) & 1u) << (width - 1 - bit);
    return r;
  };
  // A reflected register needs its polynomial and start value reflected too. xorout is applied as
  // it stands, because the register already holds the result in reflected order.
  if (m.reflected) {
    return checksum_reference::crc_bitwise(true, m.width, reflect(m.polynomial, m.width), reflect(m.init, m.width),
                                           message.data(), message.size()) ^
           m.xorout;
  }
  return checksum_reference::crc_bitwise(false, m.width, m.polynomial, m.init, message.data(), message.size()) ^
         m.xorout;
}

TEST(ChecksumCxx, CrcOfAnyModelMatchesTheBitwiseRegister) {
  std::mt19937_64 rng(8);
  for (int round = 0; round < 400; round++) {
    // rng() % 25 is 0 to 24, so the widths cover 8 to 32.
    const int width = 8 + static_cast<int>(rng() % 25);
    const std::uint32_t mask = checksum_reference::width_mask(width);
    // The mask keeps the polynomial, start value and final XOR within the width, as create refuses
    // values that don't fit. Braced initialisers are evaluated from left to right, so the draws
    // keep their order.
    const qe::CrcModel model{width, static_cast<std::uint32_t>(rng()) & mask, rng() % 2 == 0,
                             static_cast<std::uint32_t>(rng()) & mask, static_cast<std::uint32_t>(rng()) & mask};
    const auto crc = qe::Crc::create(model);
    ASSERT_TRUE(crc.has_value()) << width;
    const Bytes message = hash_testing::random_bytes(rng, hash_testing::random_below(rng, 600));
    ASSERT_EQ(crc->checksum(message), model_crc(model, message))
        << "width " << width << " polynomial " << model.polynomial << (model.reflected ? " reflected" : "");
  }
}

TEST(ChecksumCxx, CrcRefusesModelsThatDoNotFit) {
  // Widths outside 8 to 32 are refused, and so is a polynomial, init or xorout with a bit at or
  // above the width. 0x107 at width 8 spells out the leading term, which has to be left out: 0x07
  // would fit.
  const qe::CrcModel refused[] = {
      {7, 0x07, false, 0, 0},         {33, 0x07, false, 0, 0},      {0, 0, true, 0, 0},
      {-8, 0x07, false, 0, 0},        {16, 0x10000, false, 0, 0},   {16, 0x1021, true, 0x10000, 0},
      {16, 0x1021, false, 0, 0x1FFFF}, {8, 0x107, true, 0, 0},
  };
  for (const auto& model : refused) {
    EXPECT_FALSE(qe::Crc::create(model).has_value()) << model.width << " " << model.polynomial;
  }
  // The largest values that fit are accepted at both ends of the width range.
  EXPECT_TRUE(qe::Crc::create({32, 0xFFFFFFFF, true, 0xFFFFFFFF, 0xFFFFFFFF}).has_value());
  EXPECT_TRUE(qe::Crc::create({8, 0xFF, false, 0xFF, 0xFF}).has_value());
}

}  // namespace
