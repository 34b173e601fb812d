/*
 * Compares the library's Adler-32 and table-driven CRC routines with independent answers: zlib,
 * slow reference loops and published check values. Seeded generators supply buffers, start values
 * and cut points, so a failing case comes back on the next run. The Adler routines share one call
 * signature, and wrapping a CRC table gives it the same one, which lets a single feeding helper
 * carry a running value across arbitrary pieces. The reference CRC works on a plain shift register
 * while the library keeps its own running value, so the CRC tests convert the start before a call
 * and the result after it. A last test asks for the predefined tables from several threads and
 * compares what they saw after joining them.
 */
#include "qeutil/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checksum_reference.h"

namespace {

using checksum_reference::byteswap;
using checksum_reference::crc_bitwise;
using checksum_reference::width_mask;
constexpr auto adler_reference = checksum_reference::adler;

using Bytes = std::vector<std::uint8_t>;

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  // The standard fixes the output sequence of mt19937, so a size and seed name the same bytes on
  // any platform. One 32-bit draw is spent on each byte and only its low 8 bits are kept.
  std::mt19937 rng(seed);
  Bytes v(size);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// A running checksum: (value, data, size) -> value.
using Update = std::function<std::uint32_t(std::uint32_t, const std::uint8_t*, std::size_t)>;

// Feeds `data` in pieces whose sizes cycle through `pieces` (the last piece
// takes whatever is left).
std::uint32_t feed_in_pieces(const Update& update, std::uint32_t value, const Bytes& data,
                             const std::vector<std::size_t>& pieces) {
  // With pieces {3, 5, 7} and 16 bytes the calls take 3, 5, 7 and then min(3, 1) = 1. The list
  // must hold at least one nonzero size, since a cycle of zeros would never advance, and an empty
  // list would divide by zero. Empty data makes no call and returns the value as given.
  std::size_t at = 0;
  for (std::size_t k = 0; at < data.size(); k++) {
    const std::size_t piece = std::min(pieces[k % pieces.size()], data.size() - at);
    value = update(value, data.data() + at, piece);
    at += piece;
  }
  return value;
}

// Returns 1 to 12 sizes, each from 0 to `largest` inclusive, so empty updates get mixed in among
// the real ones.
std::vector<std::size_t> random_pieces(std::mt19937& rng, std::size_t largest) {
  std::vector<std::size_t> pieces(1 + rng() % 12);
  for (auto& p : pieces) p = rng() % (largest + 1);
  return pieces;
}

// Piece sizes that put the cuts at and around the sizes the implementations
// treat in blocks (the piece of size 0 checks that an empty call changes nothing).
const std::vector<std::vector<std::size_t>> kAwkwardPieces = {
    {0, 1, 63, 64, 65},
    {1},
    {3, 5, 7},
    {31, 32, 33, 191, 192, 193},
    {255, 256, 257, 511, 512, 513},
    {4095, 4097, 16383},
    {131071, 2, 131073},
};

// --- Adler-32 ------------------------------------------------------------------------

using checksum_reference::kAdlerModulus;


// The library takes the length as unsigned, so the size is narrowed here. The largest buffer in
// these tests is 5 MiB and 3 bytes, well inside that range.
std::uint32_t adler_qe(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  return qe_adler32_update(running, data, static_cast<unsigned>(size));
}

// zlib works in uLong, which may be 64 bits wide; the checksum occupies the low 32, so the cast
// back loses nothing.
std::uint32_t adler_zlib(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(adler32(running, data, static_cast<uInt>(size)));
}

TEST(Adler32, EmptyInputKeepsRunningValue) {
  const std::uint8_t byte = 0x55;
  // 0xFFFFFFFF has both halves above the modulus. An implementation that reduced the sums before
  // looking at the size would return something else for it, so this pins down that an empty call
  // does no arithmetic at all.
  for (std::uint32_t running : {0u, 1u, 0xFFF0FFF0u, 0xFFFFFFFFu, 0x12345678u}) {
    EXPECT_EQ(qe_adler32_update(running, &byte, 0), running);
    EXPECT_EQ(qe_adler32_update(running, nullptr, 0), running);
  }
}

TEST(Adler32, MatchesZlibOverRandomLengths) {
  const Bytes data = random_bytes(10001, 1);
  std::mt19937 rng(2);
  for (int trial = 0; trial < 600; trial++) {
    // The first 300 trials walk through the lengths 0 to 299 one by one, and the rest draw lengths
    // up to 10000. The offset is drawn from what remains, so offset + size never passes the 10001
    // bytes: a size of 10000 leaves only offsets 0 and 1.
    const std::size_t size = trial < 300 ? static_cast<std::size_t>(trial) : rng() % 10001;
    const std::size_t offset = rng() % (data.size() - size + 1);
    // Odd trials use the usual start of 1. Even trials build a start whose halves are both below
    // the modulus, because zlib is the oracle here and is only a fair one for reduced starts.
    const std::uint32_t start = trial % 2 ? 1u : (rng() % kAdlerModulus) << 16 | rng() % kAdlerModulus;
    ASSERT_EQ(adler_qe(start, data.data() + offset, size), adler_zlib(start, data.data() + offset, size))
        << "size " << size << " offset " << offset << " start " << start;
  }
}

TEST(Adler32, PiecesGiveTheWholeBuffersValue) {
  // The 17 extra bytes keep the length from being a multiple of any power of two above 1, so the
  // single call also has a tail to handle.
  const Bytes data = random_bytes(3 * 1024 * 1024 + 17, 3);
  const std::uint32_t whole = adler_zlib(1, data.data(), data.size());
  EXPECT_EQ(adler_qe(1, data.data(), data.size()), whole);
  for (const auto& pieces : kAwkwardPieces) {
    // The running value is the whole state between calls, so any way of cutting the buffer must
    // end at the value of the single call. The first piece size in the message identifies the list
    // that failed.
    EXPECT_EQ(feed_in_pieces(adler_qe, 1, data, pieces), whole) << pieces.front();
  }
  std::mt19937 rng(4);
  for (int trial = 0; trial < 20; trial++) {
    // Ten trials with pieces up to 300 bytes exercise short calls, and ten with pieces up to
    // 300000 bytes exercise long ones.
    const auto pieces = random_pieces(rng, trial < 10 ? 300 : 300000);
    EXPECT_EQ(feed_in_pieces(adler_qe, 1, data, pieces), whole) << "trial " << trial;
  }
}

// Runs of 0xFF make both sums grow as fast as they can, so any reduction that
// comes too late shows up here first.
TEST(Adler32, LongRunsOfFF) {
  const Bytes ff(5 * 1024 * 1024 + 3, 0xFF);
  for (std::uint32_t start : {1u, 0xFFF0FFF0u, 0u}) {
    // After n bytes of 0xFF from halves of 65520, the unreduced second sum is 65520(n + 1) +
    // 255n(n + 1)/2. For n = 5552 that is 4294690200, just under 2^32; for n = 5553 it is
    // 4296171735 and no longer fits in 32 bits. The start 0xFFF0FFF0 has exactly these halves, so
    // the first three sizes straddle that limit.
    for (std::size_t size : {5551u, 5552u, 5553u, 131071u, 131072u, 131073u, 1000000u,
                             5u * 1024 * 1024 + 3}) {
      const std::uint32_t expected = adler_zlib(start, ff.data(), size);
      // The two oracles are compared first. They agree for these starts because the halves are
      // already reduced, and a failure here points at the expectation rather than at the library.
      ASSERT_EQ(expected, adler_reference(start, ff.data(), size));
      EXPECT_EQ(adler_qe(start, ff.data(), size), expected) << size << " from " << start;
    }
  }
}

// Halves from 65521 to 65535 are congruent to small values; the result is the
// reduced checksum of the congruent start (zlib does not always reduce these).
TEST(Adler32, UnreducedHalvesOnEntry) {
  const Bytes data = random_bytes(300000, 5);
  const Bytes ff(300000, 0xFF);
  // 0xFFFF is 65535 and counts as 14, 0xFFF1 is the modulus itself and counts as 0, and 0xFFF5
  // counts as 4. The last start mixes an unreduced high half with 0xFFF0, the largest reduced
  // value, so each half has to be handled separately.
  for (std::uint32_t start : {0xFFFFFFFFu, 0xFFF1FFF1u, 0x0000FFFFu, 0xFFFF0000u, 0xFFF5FFF0u}) {
    for (std::size_t size : {1u, 2u, 15u, 16u, 17u, 191u, 192u, 255u, 256u, 5552u, 131072u, 300000u}) {
      EXPECT_EQ(adler_qe(start, data.data(), size), adler_reference(start, data.data(), size))
          << size << " from " << start;
      EXPECT_EQ(adler_qe(start, ff.data(), size), adler_reference(start, ff.data(), size))
          << size << " of 0xFF from " << start;
    }
  }
}

// --- CRC models --------------------------------------------------------------------

std::uint32_t reflect(std::uint32_t x, int width) {
  // Bit i moves to bit width - 1 - i, and bits at or above the width are dropped. For width 8,
  // 0x07 becomes 0xE0.
  std::uint32_t r = 0;
  for (int i = 0; i < width; i++) r |= ((x >> i) & 1u) << (width - 1 - i);
  return r;
}

// A CRC register r of `width` bits against the library's running value.
struct CrcOrder {
  bool lsb_first;
  int width;

  // A most-significant-bit-first register is moved up against bit 31 and byte-reversed, which puts
  // its top byte, the one the next message byte meets, in the low byte of the value. For width 16,
  // 0x1021 becomes 0x10210000 and then 0x00002110. The width must be from 1 to 32 for the shift to
  // be defined.
  std::uint32_t to_value(std::uint32_t r) const {
    return lsb_first ? r : byteswap(r << (32 - width));
  }
  // Undoes to_value: 0x00002110 goes back to 0x10210000 and, shifted right by 16, to 0x1021. Value
  // bits that lie outside the register are lost in that shift.
  std::uint32_t to_register(std::uint32_t value) const {
    return lsb_first ? value : byteswap(value) >> (32 - width);
  }
};


using Bytewise = std::array<QeCrcTable, 257>;
using FourTable = std::array<QeCrcTable, 1024>;

// The size passed to the library selects the form: 257 words of 4 bytes make 1028. EXPECT is used
// because a fatal ASSERT cannot stand in a function that returns a value, so after a failure the
// caller still receives the array.
Bytewise bytewise_table(bool lsb_first, int width, std::uint32_t polynomial) {
  Bytewise t{};
  EXPECT_EQ(qe_crc_init(t.data(), lsb_first, width, polynomial, sizeof t), 0);
  return t;
}

// Here the size is 1024 words, or 4096 bytes, which selects four tables of 256 entries laid end to
// end.
FourTable four_table(bool lsb_first, int width, std::uint32_t polynomial) {
  FourTable t{};
  EXPECT_EQ(qe_crc_init(t.data(), lsb_first, width, polynomial, sizeof t), 0);
  return t;
}

// Only the pointer is captured, so the table has to outlive the returned function.
Update crc_with(const QeCrcTable* table) {
  return [table](std::uint32_t v, const std::uint8_t* p, std::size_t n) { return qe_crc(table, v, p, n); };
}

// zlib inverts the register on entry and exit by itself, so its start value is 0 where the
// library's needs 0xFFFFFFFF and a final inversion.
std::uint32_t crc32_zlib(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(running, data, static_cast<uInt>(size)));
}

// The library's CRC-32 of IEEE 802.3 with the usual start and final inversion.
std::uint32_t crc32_via(const QeCrcTable* table, const std::uint8_t* data, std::size_t size) {
  return ~qe_crc(table, 0xFFFFFFFFu, data, size);
}

// An array of characters rather than a string literal, so sizeof gives 9 with no terminator
// counted.
const std::uint8_t kCheckMessage[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc, InitRejectsParametersAndLeavesMemoryAlone) {
  struct Case {
    int width;
    std::uint32_t polynomial;
    int table_size;
  };
  // The first four cases have a width outside 8 to 32. The next three have a polynomial bit at or
  // above the width, such as 0x10000 for width 16. The others pair valid parameters with a size
  // that is neither 1028 nor 4096.
  const Case rejected[] = {
      {7, 0x07, 1028},  {33, 0x07, 1028},      {0, 0, 1028},        {-8, 0x07, 4096},
      {16, 0x10000, 1028}, {8, 0x100, 4096},   {31, 0x80000000u, 1028},
      {16, 0x1021, 1024}, {16, 0x1021, 4100},  {16, 0x1021, 0},     {16, 0x1021, 1027},
      {16, 0x1021, -1028},
  };
  for (const Case& c : rejected) {
    for (int lsb_first : {0, 1}) {
      // 1100 words is more than the largest size passed, 4100 bytes or 1025 words, so a write
      // within the stated size would land in this memory and disturb the fill pattern.
      std::vector<QeCrcTable> memory(1100, 0xA5A5A5A5u);
      EXPECT_EQ(qe_crc_init(memory.data(), lsb_first, c.width, c.polynomial, c.table_size), -1)
          << c.width << " " << c.polynomial << " " << c.table_size;
      EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](QeCrcTable w) { return w == 0xA5A5A5A5u; }));
    }
  }
}

TEST(Crc, InitAcceptsEveryPolynomialThatFits) {
  for (std::uint32_t polynomial : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    Bytewise t{};
    EXPECT_EQ(qe_crc_init(t.data(), 1, 32, polynomial, sizeof t), 0) << polynomial;
  }
  Bytewise t{};
  EXPECT_EQ(qe_crc_init(t.data(), 0, 16, 0xFFFF, sizeof t), 0);
  EXPECT_EQ(qe_crc_init(t.data(), 1, 8, 0xFF, sizeof t), 0);
}

TEST(Crc, FormWordTellsTheForms) {
  std::vector<QeCrcTable> memory(1024, 0xA5A5A5A5u);
  ASSERT_EQ(qe_crc_init(memory.data(), 1, 32, 0xEDB88320u, 1028), 0);
  EXPECT_EQ(memory[256], 1u);
  EXPECT_EQ(memory[257], 0xA5A5A5A5u) << "a byte-wise context is 257 words";
  ASSERT_EQ(qe_crc_init(memory.data(), 0, 24, 0x864CFB, 4096), 0);
  // In the four-table form word 256 is T1[0]. A zero byte entering a zero register leaves zero
  // whatever the polynomial, so this word can never be mistaken for the 1 that marks the byte-wise
  // form.
  EXPECT_EQ(memory[256], 0u);
  EXPECT_EQ(memory[0], 0u);
}

// The context's words are part of its contract: T0[i] is the register after
// byte i enters a zero register, Tk[i] is T(k-1)[i] followed by a zero byte.
TEST(Crc, ContextWords) {
  std::mt19937 rng(13);
  for (int width : {8, 12, 16, 24, 31, 32}) {
    for (bool lsb_first : {false, true}) {
      const std::uint32_t polynomial = static_cast<std::uint32_t>(rng()) & width_mask(width);
      const CrcOrder order{lsb_first, width};
      const auto four = four_table(lsb_first, width, polynomial);
      const auto bytewise = bytewise_table(lsb_first, width, polynomial);
      EXPECT_EQ(bytewise[256], 1u);
      for (std::uint32_t i = 0; i < 256; i++) {
        const std::uint8_t byte = static_cast<std::uint8_t>(i);
        // The expected entry comes from running one byte through the bitwise register from zero
        // and converting the result, which ties the table's word layout to the value order and not
        // just to the CRC.
        const std::uint32_t t0 = order.to_value(crc_bitwise(lsb_first, width, polynomial, 0, &byte, 1));
        ASSERT_EQ(bytewise[i], t0) << width << " " << lsb_first << " " << i;
        ASSERT_EQ(four[i], t0) << width << " " << lsb_first << " " << i;
        for (std::size_t k = 1; k <= 3; k++) {
          // Adding a zero byte to a value means looking up its low byte in T0 and shifting the
          // rest down by 8. The same step serves both bit orders because the value always meets
          // the next message byte in its low byte.
          const std::uint32_t previous = four[256 * (k - 1) + i];
          ASSERT_EQ(four[256 * k + i], (previous >> 8) ^ four[previous & 0xFF]) << k << " " << i;
        }
      }
    }
  }
}

TEST(Crc, EmptyInputKeepsRunningValue) {
  const auto four = four_table(1, 32, 0xEDB88320u);
  const std::uint8_t byte = 0;
  // One table of each form is used. The second has a 16-bit register, so a running value such as
  // 0xFFFFFFFF also checks that bits above the width come back unchanged.
  for (const QeCrcTable* t : {four.data(), qe_crc_get_table(QE_CRC16_MSB_1021)}) {
    for (std::uint32_t running : {0u, 0xFFFFFFFFu, 0x12345678u}) {
      EXPECT_EQ(qe_crc(t, running, &byte, 0), running);
      EXPECT_EQ(qe_crc(t, running, nullptr, 0), running);
    }
  }
}

TEST(Crc, Crc32CheckValue) {
  const auto four = four_table(1, 32, 0xEDB88320u);
  const QeCrcTable* predefined = qe_crc_get_table(QE_CRC32_LSB_EDB88320);
  ASSERT_NE(predefined, nullptr);
  EXPECT_EQ(crc32_via(predefined, kCheckMessage, sizeof kCheckMessage), 0xCBF43926u);
  EXPECT_EQ(crc32_via(four.data(), kCheckMessage, sizeof kCheckMessage), 0xCBF43926u);
}

// The polynomial and start are held unreflected, whatever refin says, and are reflected only when
// a test needs them. The check is the final CRC of the nine digits, after xorout.
struct CrcModel {
  int width;
  std::uint32_t poly, init;
  bool refin, refout;
  std::uint32_t xorout, check;
  std::string name;
};

std::vector<CrcModel> read_models() {
  // A missing file gives an empty list instead of an error here, and the caller's assertion on the
  // number of models catches it.
  std::ifstream file(std::string(QE_TEST_DATA_DIR) + "/crc_models.tsv");
  std::vector<CrcModel> models;
  std::string line;
  std::getline(file, line);  // column names
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    // The residue is read only to step over its column and reach the name.
    std::string width, poly, init, refin, refout, xorout, check, residue, name;
    std::getline(fields, width, '\t');
    std::getline(fields, poly, '\t');
    std::getline(fields, init, '\t');
    std::getline(fields, refin, '\t');
    std::getline(fields, refout, '\t');
    std::getline(fields, xorout, '\t');
    std::getline(fields, check, '\t');
    std::getline(fields, residue, '\t');
    std::getline(fields, name, '\t');
    auto hex = [](const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); };
    models.push_back({std::stoi(width), hex(poly), hex(init), refin == "true", refout == "true",
                      hex(xorout), hex(check), name});
  }
  return models;
}

// The predefined CRC with these parameters, if there is one.
const QeCrcTable* predefined_for(bool lsb_first, int width, std::uint32_t polynomial) {
  struct Entry {
    QePredefinedCrc id;
    bool lsb_first;
    int width;
    std::uint32_t polynomial;
  };
  const Entry entries[] = {
      {QE_CRC8_MSB_07, false, 8, 0x07},
      {QE_CRC16_MSB_8005, false, 16, 0x8005},
      {QE_CRC16_MSB_1021, false, 16, 0x1021},
      {QE_CRC32_MSB_04C11DB7, false, 32, 0x04C11DB7},
      {QE_CRC32_LSB_EDB88320, true, 32, 0xEDB88320u},
  };
  // The polynomial must be in the form qe_crc_init takes, already reflected for
  // least-significant-bit-first CRCs. Start value and xorout play no part in the match, so models
  // that differ only in those share a table.
  for (const Entry& e : entries) {
    if (e.lsb_first == lsb_first && e.width == width && e.polynomial == polynomial) {
      return qe_crc_get_table(e.id);
    }
  }
  return nullptr;
}

TEST(Crc, PublishedModels) {
  const auto models = read_models();
  ASSERT_EQ(models.size(), 10u);
  int predefined_checked = 0;
  for (const CrcModel& m : models) {
    // The two table forms hold CRCs whose input and output are reflected alike.
    ASSERT_EQ(m.refin, m.refout) << m.name;
    const CrcOrder order{m.refin, m.width};
    // For a reflected model the table needs the mirrored polynomial: 0x04C11DB7 at width 32
    // becomes 0xEDB88320. The start value is mirrored in the same way and then put into value
    // order.
    const std::uint32_t polynomial = m.refin ? reflect(m.poly, m.width) : m.poly;
    const std::uint32_t start = order.to_value(m.refin ? reflect(m.init, m.width) : m.init);
    auto check = [&](const QeCrcTable* t) {
      const std::uint32_t value = qe_crc(t, start, kCheckMessage, sizeof kCheckMessage);
      // xorout is defined on the register, so the value is converted back first; applied to a
      // byte-reversed value it would flip the wrong bits. No reflection of the result is needed,
      // since refin equals refout and a reflected register already holds the output order.
      return order.to_register(value) ^ m.xorout;
    };
    const auto bytewise = bytewise_table(m.refin, m.width, polynomial);
    const auto four = four_table(m.refin, m.width, polynomial);
    EXPECT_EQ(check(bytewise.data()), m.check) << m.name;
    EXPECT_EQ(check(four.data()), m.check) << m.name;
    if (const QeCrcTable* t = predefined_for(m.refin, m.width, polynomial)) {
      EXPECT_EQ(check(t), m.check) << m.name << ", predefined";
      predefined_checked++;
    }
  }
  // The count keeps the lookup honest: if it stopped matching, the predefined checks above would
  // be skipped without any failure.
  EXPECT_EQ(predefined_checked, 6) << "SMBUS, IBM-3740, XMODEM, BZIP2, MPEG-2 and ISO-HDLC are predefined";
}

TEST(Crc, PredefinedTablesAreTheOnesInitBuilds) {
  const struct {
    QePredefinedCrc id;
    bool lsb_first;
    int width;
    std::uint32_t polynomial;
  } expected[] = {
      {QE_CRC8_MSB_07, false, 8, 0x07},
      {QE_CRC16_MSB_8005, false, 16, 0x8005},
      {QE_CRC16_MSB_1021, false, 16, 0x1021},
      {QE_CRC32_MSB_04C11DB7, false, 32, 0x04C11DB7},
      {QE_CRC32_LSB_EDB88320, true, 32, 0xEDB88320u},
  };
  EXPECT_EQ(QE_PREDEFINED_CRC_COUNT, 5);
  for (const auto& e : expected) {
    const QeCrcTable* t = qe_crc_get_table(e.id);
    ASSERT_NE(t, nullptr) << e.id;
    EXPECT_EQ(qe_crc_get_table(e.id), t);
    EXPECT_EQ(t[256], 1u);
    const auto built = bytewise_table(e.lsb_first, e.width, e.polynomial);
    // The comparison covers all 257 words, the form word included.
    EXPECT_EQ(std::memcmp(t, built.data(), sizeof built), 0) << e.id;
  }
}

// Identifiers are plain integers: whatever a caller passes outside the five
// is refused, without a value the library cannot hold.
TEST(Crc, PredefinedRefusesEveryOtherIdentifier) {
  for (const std::int32_t id : {QE_PREDEFINED_CRC_COUNT, 7, 8, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(qe_crc_get_table(id), nullptr) << id;
  }
}

// The predefined contexts over short and long buffers, at every start address
// modulo 8, against the bit-at-a-time register.
TEST(Crc, PredefinedAgreeWithBitwise) {
  const struct {
    QePredefinedCrc id;
    bool lsb_first;
    int width;
    std::uint32_t polynomial;
  } models[] = {
      {QE_CRC8_MSB_07, false, 8, 0x07},
      {QE_CRC16_MSB_8005, false, 16, 0x8005},
      {QE_CRC16_MSB_1021, false, 16, 0x1021},
      {QE_CRC32_MSB_04C11DB7, false, 32, 0x04C11DB7},
      {QE_CRC32_LSB_EDB88320, true, 32, 0xEDB88320u},
  };
  const Bytes data = random_bytes(3000, 11);
  std::mt19937 rng(12);
  for (const auto& m : models) {
    const QeCrcTable* t = qe_crc_get_table(m.id);
    const CrcOrder order{m.lsb_first, m.width};
    // Sizes run one by one up to 140 and then in steps of 97. With an offset of at most 7, the
    // last byte read stays inside the 3000.
    for (std::size_t size = 0; size < 2990; size += size < 140 ? 1 : 97) {
      const std::size_t offset = size % 8;
      const std::uint32_t r0 = static_cast<std::uint32_t>(rng()) & width_mask(m.width);
      const std::uint32_t expected =
          crc_bitwise(m.lsb_first, m.width, m.polynomial, r0, data.data() + offset, size);
      ASSERT_EQ(qe_crc(t, order.to_value(r0), data.data() + offset, size), order.to_value(expected))
          << "id " << m.id << " size " << size;
    }
  }
}

// With identifier 3 the running value is the unreflected register byte-reversed.
TEST(Crc, UnreflectedCrc32IsByteReversed) {
  const QeCrcTable* t = qe_crc_get_table(QE_CRC32_MSB_04C11DB7);
  const Bytes data = random_bytes(1000, 6);
  for (std::size_t size : {1u, 9u, 1000u}) {
    // With a width of 32 the shift in to_value is zero, so the conversion is a bare byte reversal:
    // the start 0x01234567 is passed as 0x67452301.
    const std::uint32_t r = crc_bitwise(false, 32, 0x04C11DB7, 0x01234567u, data.data(), size);
    EXPECT_EQ(qe_crc(t, byteswap(0x01234567u), data.data(), size), byteswap(r));
  }
}

TEST(Crc, Crc32MatchesZlib) {
  const Bytes data = random_bytes(3 * 1024 * 1024 + 5, 7);
  const auto four = four_table(1, 32, 0xEDB88320u);
  const QeCrcTable* predefined = qe_crc_get_table(QE_CRC32_LSB_EDB88320);
  std::mt19937 rng(8);
  for (int trial = 0; trial < 400; trial++) {
    const std::size_t size = trial < 100 ? static_cast<std::size_t>(trial) : rng() % 10001;
    const std::size_t offset = rng() % 64;
    const std::uint8_t* p = data.data() + offset;
    const std::uint32_t expected = crc32_zlib(0, p, size);
    ASSERT_EQ(crc32_via(four.data(), p, size), expected) << size << " at " << offset;
    ASSERT_EQ(crc32_via(predefined, p, size), expected) << size << " at " << offset;
  }
  const std::uint32_t whole = crc32_zlib(0, data.data(), data.size());
  EXPECT_EQ(crc32_via(four.data(), data.data(), data.size()), whole);
  EXPECT_EQ(crc32_via(predefined, data.data(), data.size()), whole);
  for (const QeCrcTable* t : {four.data(), predefined}) {
    for (const auto& pieces : kAwkwardPieces) {
      // The inversion stands outside the feeding. Between pieces the library's value must stay
      // uninverted, or the next call would continue from the wrong register.
      EXPECT_EQ(~feed_in_pieces(crc_with(t), 0xFFFFFFFFu, data, pieces), whole) << pieces.front();
    }
    for (int trial = 0; trial < 10; trial++) {
      const auto pieces = random_pieces(rng, trial < 5 ? 100 : 100000);
      EXPECT_EQ(~feed_in_pieces(crc_with(t), 0xFFFFFFFFu, data, pieces), whole) << trial;
    }
  }
}

// Every width and bit order with random polynomials and start values: both
// forms against the bit-at-a-time register, for every short length at every
// start address modulo 4, and for lengths around the sizes the four-table form
// changes method at.
TEST(Crc, EveryWidthBothOrdersAgainstBitwise) {
  std::mt19937 rng(9);
  const Bytes data = random_bytes(5000, 10);
  for (int width = 8; width <= 32; width++) {
    for (bool lsb_first : {false, true}) {
      // Three random polynomials, then none at all (every table entry 0, which
      // looks alike in both bit orders) and every bit set.
      for (int trial = 0; trial < 5; trial++) {
        const std::uint32_t polynomial =
            trial == 3 ? 0 : trial == 4 ? width_mask(width) : static_cast<std::uint32_t>(rng()) & width_mask(width);
        const std::uint32_t r0 = static_cast<std::uint32_t>(rng()) & width_mask(width);
        const CrcOrder order{lsb_first, width};
        const auto bytewise = bytewise_table(lsb_first, width, polynomial);
        const auto four = four_table(lsb_first, width, polynomial);
        // A failed ASSERT returns from this lambda only, so the loops below carry on with the next
        // size and may report further mismatches.
        auto expect_agree = [&](std::size_t offset, std::size_t size) {
          const std::uint8_t* p = data.data() + offset;
          const std::uint32_t expected = order.to_value(crc_bitwise(lsb_first, width, polynomial, r0, p, size));
          const std::uint32_t start = order.to_value(r0);
          ASSERT_EQ(qe_crc(bytewise.data(), start, p, size), expected)
              << "byte-wise, width " << width << " lsb " << lsb_first << " poly " << polynomial
              << " size " << size << " offset " << offset;
          ASSERT_EQ(qe_crc(four.data(), start, p, size), expected)
              << "four-table, width " << width << " lsb " << lsb_first << " poly " << polynomial
              << " size " << size << " offset " << offset;
        };
        for (std::size_t offset = 0; offset < 4; offset++) {
          for (std::size_t size = 0; size <= 70; size++) expect_agree(offset, size);
        }
        for (std::size_t size : {127u, 128u, 129u, 143u, 144u, 145u, 511u, 512u, 513u, 527u, 528u, 529u, 530u,
                                 531u, 1023u, 1024u, 1025u, 4099u, 4991u}) {
          // The longest size, 4991, with the largest offset, 7, ends at byte 4998 of the 5000.
          expect_agree(rng() % 8, size);
        }
      }
    }
  }
}

// The byte rule on the context's T0, one byte at a time, exactly as it stands:
// defined for every 32-bit running value, also one with bits set above the width.
std::uint32_t byte_rule(const QeCrcTable* t0, std::uint32_t value, const std::uint8_t* data, std::size_t size) {
  // Bits above the register simply move down and join later lookups. From 0x00000100 and a zero
  // byte, the index is 0, T0[0] is 0, and the shift leaves 1, which then meets the next byte.
  for (std::size_t i = 0; i < size; i++) value = t0[(value ^ data[i]) & 0xFF] ^ (value >> 8);
  return value;
}

// Long buffers are worked on in pieces whose CRCs are joined arithmetically;
// that has to hold for all 32 bits of the value, not only the register's.
TEST(Crc, AnyRunningValueFollowsTheByteRule) {
  std::mt19937 rng(14);
  const Bytes data = random_bytes(70000, 15);
  for (int width : {8, 13, 16, 24, 32}) {
    for (bool lsb_first : {false, true}) {
      const std::uint32_t polynomial = static_cast<std::uint32_t>(rng()) & width_mask(width);
      const auto bytewise = bytewise_table(lsb_first, width, polynomial);
      const auto four = four_table(lsb_first, width, polynomial);
      for (std::size_t size : {16u, 127u, 128u, 200u, 256u, 1000u, 4096u, 65537u}) {
        // Unlike in the tests above, the start is not masked to the width, so narrow CRCs get
        // values that no register could produce.
        const std::uint32_t start = static_cast<std::uint32_t>(rng());
        const std::size_t offset = rng() % 8;
        const std::uint32_t expected = byte_rule(bytewise.data(), start, data.data() + offset, size);
        ASSERT_EQ(qe_crc(four.data(), start, data.data() + offset, size), expected)
            << "four-table, width " << width << " lsb " << lsb_first << " size " << size;
        ASSERT_EQ(qe_crc(bytewise.data(), start, data.data() + offset, size), expected)
            << "byte-wise, width " << width << " lsb " << lsb_first << " size " << size;
      }
    }
  }
  for (int id = 0; id < QE_PREDEFINED_CRC_COUNT; id++) {
    const QeCrcTable* t = qe_crc_get_table(static_cast<QePredefinedCrc>(id));
    for (std::size_t size : {100u, 128u, 3000u}) {
      const std::uint32_t start = static_cast<std::uint32_t>(rng());
      EXPECT_EQ(qe_crc(t, start, data.data() + 1, size), byte_rule(t, start, data.data() + 1, size))
          << "predefined " << id << " size " << size;
    }
  }
}

// Several threads ask for every predefined table at once, as first users would.
TEST(CrcTableThreads, ConcurrentRequestsSeeCompleteTables) {
  constexpr int kThreads = 8;
  // Both arrays start zeroed. A thread that gives up early leaves null pointers in its row for the
  // tables it never reached, and the assertion after the joins reports them.
  std::array<std::array<const QeCrcTable*, QE_PREDEFINED_CRC_COUNT>, kThreads> seen{};
  std::array<std::array<std::uint32_t, QE_PREDEFINED_CRC_COUNT>, kThreads> checks{};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; k++) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes only row k of the shared arrays, so no lock is needed.
    threads.emplace_back([k, &seen, &checks] {
      for (int round = 0; round < 50; round++) {
        for (int i = 0; i < QE_PREDEFINED_CRC_COUNT; i++) {
          // The starting point is rotated by thread: thread 3 asks for 3, 4, 0, 1, 2, so different
          // tables are requested at the same moment.
          const int id = (i + k) % QE_PREDEFINED_CRC_COUNT;
          const QeCrcTable* t = qe_crc_get_table(static_cast<QePredefinedCrc>(id));
          if (t == nullptr || t[256] != 1) return;
          seen[k][id] = t;
          checks[k][id] = qe_crc(t, 0xFFFFFFFFu, kCheckMessage, sizeof kCheckMessage);
        }
      }
    });
  }
  // Joining makes the threads' writes visible here, so the arrays may be read only after this
  // line.
  for (auto& t : threads) t.join();
  for (int k = 0; k < kThreads; k++) {
    for (int id = 0; id < QE_PREDEFINED_CRC_COUNT; id++) {
      EXPECT_EQ(seen[k][id], seen[0][id]);
      ASSERT_NE(seen[k][id], nullptr);
      EXPECT_EQ(checks[k][id], checks[0][id]);
    }
  }
  // Agreement between threads alone would also hold if all were equally wrong, so one result is
  // tied to the known CRC-32 check value.
  EXPECT_EQ(~checks[0][QE_CRC32_LSB_EDB88320], 0xCBF43926u);
}

}  // namespace
