// The tool's reader of lzop files, on files built here with liblzo2's
// compressors and zlib's checksums: every header and flag combination the
// format has, read in pieces of every size, and one line per kind of damage
// with the message it must give.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lzop_container.h"

namespace {

namespace lzop = qetool::lzop;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kUnix = 0x03000000;  // the operating system byte of the flags

// What build() is to write. The defaults describe a valid file without blocks, so a test changes
// only the fields it is about.
struct FilePlan {
  std::uint16_t version = 0x1040;
  std::uint16_t version_needed = 0x0940;
  std::uint8_t method = lzop::kMethodLzo1x1;
  std::uint32_t flags = kUnix | lzop::kAdler32Data;
  std::uint32_t filter = 0;
  std::string name = "data.bin";
  Bytes extra;  // written when flags ask for an extra field
  std::vector<Bytes> blocks;
};

// The file with the offsets that the damage tests need to hit a chosen field without parsing the
// file again.
struct Built {
  Bytes bytes;
  // Has one entry more than there are blocks: the last is the offset of the end marker, so
  // block_starts[3] is the marker of a three-block file.
  std::vector<std::size_t> block_starts;  // offset of each block's sizes
  std::size_t header_checksum = 0;        // offset of the header checksum
};

// Writes the low 16 bits, high byte first, and drops the rest: 0x12345 becomes 0x23 0x45.
void put_be16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_be32(Bytes& out, std::uint32_t v) {
  put_be16(out, v >> 16);
  put_be16(out, v & 0xFFFF);
}

// 1 is the starting value of an Adler-32, whereas a CRC-32 in zlib starts from 0.
std::uint32_t zlib_adler(const Bytes& b) {
  return static_cast<std::uint32_t>(adler32(1, b.data(), static_cast<uInt>(b.size())));
}
std::uint32_t zlib_crc(const Bytes& b) {
  return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// Every method but LZO1X-999 goes through the LZO1X-1 compressor, whatever number the header will
// carry. The LZO1X variants share one stream format, so one decompressor reads them all.
Bytes compress(const Bytes& data, std::uint8_t method) {
  // The work memory is sized for the hungrier compressor and serves both, which this line
  // guarantees.
  static_assert(LZO1X_999_MEM_COMPRESS >= LZO1X_1_MEM_COMPRESS);
  std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
  // Room for data that grows when compressed: 600 bytes get 600 + 37 + 64 + 3 = 704. The
  // compressors do not check the output's size, so a smaller buffer could be overrun.
  Bytes out(data.size() + data.size() / 16 + 64 + 3);
  lzo_uint size = out.size();
  int r = method == lzop::kMethodLzo1x999
              ? lzo1x_999_compress(data.data(), data.size(), out.data(), &size, work.data())
              : lzo1x_1_compress(data.data(), data.size(), out.data(), &size, work.data());
  EXPECT_EQ(r, LZO_E_OK);
  out.resize(size);
  return out;
}

// Writes a file as the lzop tool lays it out; a block that does not shrink is stored.
Built build(const FilePlan& plan) {
  Built built;
  Bytes& out = built.bytes;
  const std::uint8_t magic[] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};
  out.assign(magic, magic + sizeof magic);
  // Collected apart from the output because the header checksum leaves out the magic.
  Bytes header;
  // Versions below 0x0940 lack three fields: the version needed, one byte after the method and
  // four bytes before the name, 7 bytes in all.
  bool long_header = plan.version >= 0x0940;
  put_be16(header, plan.version);
  put_be16(header, 0x20a0);
  if (long_header) put_be16(header, plan.version_needed);
  header.push_back(plan.method);
  if (long_header) header.push_back(5);
  put_be32(header, plan.flags);
  if (plan.flags & lzop::kFilter) put_be32(header, plan.filter);
  put_be32(header, 0100644);
  put_be32(header, 1700000000);
  if (long_header) put_be32(header, 0);
  // The length has one byte, so a name may have at most 255 characters; a longer one would give a
  // header that contradicts itself.
  header.push_back(static_cast<std::uint8_t>(plan.name.size()));
  header.insert(header.end(), plan.name.begin(), plan.name.end());
  bool crc_header = (plan.flags & lzop::kHeaderCrc32) != 0;
  out.insert(out.end(), header.begin(), header.end());
  // Taken before the checksum is written, so header_checksum - 1 is the last byte of the header
  // proper and header_checksum + 4 is the first byte after the checksum.
  built.header_checksum = out.size();
  put_be32(out, crc_header ? zlib_crc(header) : zlib_adler(header));
  // The extra field has its own checksum, over its length and its bytes, of the same kind as the
  // header's.
  if (plan.flags & lzop::kExtraField) {
    Bytes field;
    put_be32(field, static_cast<std::uint32_t>(plan.extra.size()));
    field.insert(field.end(), plan.extra.begin(), plan.extra.end());
    out.insert(out.end(), field.begin(), field.end());
    put_be32(out, crc_header ? zlib_crc(field) : zlib_adler(field));
  }
  for (const Bytes& data : plan.blocks) {
    // From this offset the uncompressed size is at +0, the compressed size at +4 and the first
    // checksum, if any, at +8.
    built.block_starts.push_back(out.size());
    Bytes packed = compress(data, plan.method);
    // Equal sizes are what marks a block as stored, so data that came out the same size or larger
    // must be replaced by the original.
    if (packed.size() >= data.size()) packed = data;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    put_be32(out, static_cast<std::uint32_t>(packed.size()));
    // The order is fixed: Adler-32 then CRC-32 of the data, then the same pair for the compressed
    // bytes. A checksum whose flag is off takes no space, so the offsets of later ones depend on
    // the flags.
    if (plan.flags & lzop::kAdler32Data) put_be32(out, zlib_adler(data));
    if (plan.flags & lzop::kCrc32Data) put_be32(out, zlib_crc(data));
    // A stored block carries no checksums of compressed data, even when the flags ask for them.
    if (packed.size() < data.size()) {
      if (plan.flags & lzop::kAdler32Compressed) put_be32(out, zlib_adler(packed));
      if (plan.flags & lzop::kCrc32Compressed) put_be32(out, zlib_crc(packed));
    }
    out.insert(out.end(), packed.begin(), packed.end());
  }
  // An uncompressed size of 0 ends the member and has no compressed size after it.
  built.block_starts.push_back(out.size());
  put_be32(out, 0);
  return built;
}

struct Result {
  bool ok = false;
  Bytes output;
  std::string error;
  int members = 0;
};

// A source that hands out at most `piece` bytes a call.
struct Pieces {
  // Borrowed: the bytes must outlive the reader that uses this source.
  const Bytes* bytes;
  std::size_t at;
  std::size_t piece;
};

// Returns 0 once everything has been handed out, which the reader takes as the end of the file.
ssize_t read_pieces(void* opaque, void* buffer, std::size_t size) {
  auto* p = static_cast<Pieces*>(opaque);
  // With 100 bytes asked for, pieces of 13 and 5 bytes left, 5 are given. Since `at` never passes
  // the size, the subtraction cannot wrap.
  std::size_t take = std::min({size, p->piece, p->bytes->size() - p->at});
  std::memcpy(buffer, p->bytes->data() + p->at, take);
  p->at += take;
  return static_cast<ssize_t>(take);
}

// Decodes a whole file: a header, its blocks until kEnd, then the next header. kEnd from
// read_header means that no further member follows. On failure the output holds the blocks decoded
// so far.
Result read_all(const Bytes& file, std::size_t piece = SIZE_MAX,
                std::uint32_t max_block = lzop::kMaxBlockSize) {
  Pieces source{&file, 0, piece};
  lzop::Reader reader({&source, read_pieces}, max_block);
  Result result;
  lzop::Header header;
  lzop::Status status;
  while ((status = reader.read_header(header)) == lzop::Status::kOk) {
    ++result.members;
    std::span<const std::uint8_t> block;
    while ((status = reader.read_block(block)) == lzop::Status::kOk) {
      // The span is only a view, so the bytes are copied before the next block is asked for.
      result.output.insert(result.output.end(), block.begin(), block.end());
    }
    // Without this, a damaged block would be followed by another read_header, whose status would
    // replace the error.
    if (status != lzop::Status::kEnd) break;
  }
  result.ok = status == lzop::Status::kEnd;
  result.error = reader.error();
  if (result.ok) {
    // The reader's own count runs over all members, as the collected output does.
    EXPECT_EQ(reader.output_size(), result.output.size());
  }
  return result;
}

// Repeated words make data that compresses well; the same seed gives the same bytes. The last word
// is cut to reach the exact size.
Bytes text_like(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* kWords[] = {"time ", "base ", "frame ", "packet ", "stream ", "\n"};
  Bytes out;
  while (out.size() < size) {
    const char* w = kWords[rng() % 6];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

// Data that does not shrink, so build() stores it.
Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes joined(const std::vector<Bytes>& blocks) {
  Bytes out;
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(ToolLzopContainer, EveryLayoutDecodes) {
  // liblzo2 has to be initialised before its other functions are used.
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  // Together these cover compressed and stored blocks: the random bytes and the single character
  // do not shrink, the two long texts do.
  const std::vector<Bytes> blocks = {text_like(70000, 1), random_bytes(3000, 2), text_like(1, 3),
                                     text_like(262144, 4)};
  struct Layout {
    const char* what;
    std::function<void(FilePlan&)> change;
  } layouts[] = {
      {"Adler-32 of the data", [](FilePlan&) {}},
      {"CRC-32 of the data", [](FilePlan& s) { s.flags = kUnix | lzop::kCrc32Data; }},
      {"no checksums", [](FilePlan& s) { s.flags = kUnix; }},
      {"all four checksums",
       [](FilePlan& s) {
         s.flags = kUnix | lzop::kAdler32Data | lzop::kCrc32Data | lzop::kAdler32Compressed |
                   lzop::kCrc32Compressed;
       }},
      {"checksums of the compressed data only",
       [](FilePlan& s) { s.flags = kUnix | lzop::kAdler32Compressed | lzop::kCrc32Compressed; }},
      {"CRC-32 of the header", [](FilePlan& s) { s.flags |= lzop::kHeaderCrc32 | lzop::kCrc32Data; }},
      {"extra field",
       [](FilePlan& s) {
         // build() writes `extra` only under this flag, so both have to be set.
         s.flags |= lzop::kExtraField;
         s.extra = text_like(40, 5);
       }},
      {"the largest extra field, beyond the read-ahead",
       [](FilePlan& s) {
         s.flags |= lzop::kExtraField;
         s.extra = random_bytes(1024 * 1024, 13);
       }},
      {"empty extra field, CRC-32 header",
       [](FilePlan& s) { s.flags |= lzop::kExtraField | lzop::kHeaderCrc32; }},
      {"LZO1X-999",
       [](FilePlan& s) {
         // Selects the other compressor in compress() as well as the number in the header.
         s.method = lzop::kMethodLzo1x999;
         s.flags |= lzop::kCrc32Data;
       }},
      {"LZO1X-1(15)", [](FilePlan& s) { s.method = lzop::kMethodLzo1x1_15; }},
      {"short header of version 0x0930", [](FilePlan& s) { s.version = 0x0930; }},
      {"empty name", [](FilePlan& s) { s.name.clear(); }},
      {"longest name", [](FilePlan& s) { s.name.assign(255, 'n'); }},
      {"no blocks", [](FilePlan& s) { s.blocks.clear(); }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    FilePlan plan;
    plan.blocks = blocks;
    // Comes after the blocks are set, so that a layout can also clear them.
    layout.change(plan);
    Bytes file = build(plan).bytes;
    for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{65536}, SIZE_MAX}) {
      // Only the first layout's description starts with a capital A; renaming a layout can change
      // which ones run byte by byte.
      if (piece == 1 && layout.what[0] != 'A') continue;  // one byte a call is slow: once is enough
      Result r = read_all(file, piece);
      ASSERT_TRUE(r.ok) << r.error << " (pieces of " << piece << ")";
      EXPECT_TRUE(r.output == joined(plan.blocks)) << "pieces of " << piece;
    }
  }
}

// The second member differs from the first in its flags, so settings kept from the first header
// would make its checksums fail.
TEST(ToolLzopContainer, MembersFollowingEachOtherDecodeInTurn) {
  FilePlan first, second;
  first.blocks = {text_like(5000, 6)};
  second.flags = kUnix | lzop::kCrc32Data | lzop::kHeaderCrc32;
  second.blocks = {random_bytes(100, 7), text_like(9000, 8)};
  Bytes file = build(first).bytes;
  Bytes more = build(second).bytes;
  file.insert(file.end(), more.begin(), more.end());
  Result r = read_all(file, 4096);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.members, 2);
  EXPECT_TRUE(r.output == joined({first.blocks[0], second.blocks[0], second.blocks[1]}));
}

// One line per kind of damage: what is done to a valid three-block file and
// a piece of the message that must come back.
struct Damage {
  // A change to the plan is covered by checksums computed afterwards, so the reader gets as far as
  // the field itself. A change to the bytes leaves the checksums as they were.
  const char* what;
  std::function<void(FilePlan&)> plan;  // changes before building
  std::function<void(Built&)> bytes;    // changes after building
  const char* message;
};

// Overwrites four bytes in place, moving nothing; at + 3 must lie inside the file.
void set_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

TEST(ToolLzopContainer, DamageIsNamed) {
  // Rows need a callable for both steps, because calling an empty std::function throws.
  auto no_plan_change = [](FilePlan&) {};
  auto no_byte_change = [](Built&) {};
  // Offsets follow from build(). With the name "abc" the magic takes 9 bytes, the header 28 and
  // its checksum 4, so block 1 starts at byte 41. In a stored block with only an Adler-32 the data
  // begins at +12, so +20 hits its ninth byte. The last three bytes of a compressed block are the
  // stream's end marker.
  const Damage damages[] = {
      {"empty file", no_plan_change, [](Built& b) { b.bytes.clear(); }, "not an lzop file"},
      {"wrong magic", no_plan_change, [](Built& b) { b.bytes[1] = 'X'; }, "not an lzop file"},
      {"cut in the magic", no_plan_change, [](Built& b) { b.bytes.resize(5); }, "not an lzop file"},
      {"cut in the header", no_plan_change, [](Built& b) { b.bytes.resize(20); },
       "unexpected end of file in the header"},
      {"cut in the header checksum", no_plan_change, [](Built& b) { b.bytes.resize(b.header_checksum + 2); },
       "unexpected end of file in the header checksum"},
      {"a header byte changed", no_plan_change, [](Built& b) { b.bytes[b.header_checksum - 1] ^= 1; },
       "the header's Adler-32 is wrong"},
      {"the header checksum changed", no_plan_change, [](Built& b) { b.bytes[b.header_checksum] ^= 0x80; },
       "the header's Adler-32 is wrong"},
      {"a CRC-32 header changed", [](FilePlan& s) { s.flags |= lzop::kHeaderCrc32; },
       [](Built& b) { b.bytes[b.header_checksum - 1] ^= 1; }, "the header's CRC-32 is wrong"},
      {"an old format version", [](FilePlan& s) { s.version = 0x0800; }, no_byte_change,
       "corrupt header: format version 0x0800"},
      {"a newer reader needed", [](FilePlan& s) { s.version_needed = 0x2000; }, no_byte_change,
       "format version 0x2000 or later"},
      {"another method", [](FilePlan& s) { s.method = 0x1C; }, no_byte_change,
       "unsupported compression method 28"},
      {"unknown flags", [](FilePlan& s) { s.flags |= 0x00004000; }, no_byte_change, "unknown flags 0x00004000"},
      {"a filter",
       [](FilePlan& s) {
         // The flag makes build() write the filter word, and the header checksum then covers it.
         s.flags |= lzop::kFilter;
         s.filter = 1;
       },
       no_byte_change, "filter 1"},
      {"an extra field's checksum",
       [](FilePlan& s) {
         s.flags |= lzop::kExtraField;
         // Eight bytes of value 1. The last byte of the field's checksum sits just before the
         // first block, at block_starts[0] - 1.
         s.extra = Bytes(8, 1);
       },
       [](Built& b) { b.bytes[b.block_starts[0] - 1] ^= 1; },
       "the checksum of the header's extra field is wrong"},
      {"a huge extra field", [](FilePlan& s) { s.flags |= lzop::kExtraField; },
       [](Built& b) { set_be32(b.bytes, b.header_checksum + 4, 0x7FFFFFFF); },
       "an extra field of 2147483647 bytes"},
      {"cut in a block's sizes", no_plan_change, [](Built& b) { b.bytes.resize(b.block_starts[1] + 6); },
       "block 2 (at byte"},
      {"no end marker", no_plan_change, [](Built& b) { b.bytes.resize(b.block_starts[3]); },
       "block 4 (at byte"},
      {"cut in a block's checksum", no_plan_change, [](Built& b) { b.bytes.resize(b.block_starts[1] + 10); },
       "unexpected end of file in the block's checksums"},
      {"cut in the compressed data", no_plan_change, [](Built& b) { b.bytes.resize(b.block_starts[2] + 20); },
       "block 3 (at byte"},
      {"a block above the largest size", no_plan_change,
       [](Built& b) { set_be32(b.bytes, b.block_starts[1], lzop::kMaxBlockSize + 1); },
       "uncompressed size 67108865 exceeds the largest block size"},
      {"compressed larger than uncompressed", no_plan_change,
       [](Built& b) { set_be32(b.bytes, b.block_starts[0] + 4, 0x00100000); },
       "compressed size 1048576 does not fit"},
      {"compressed size 0", no_plan_change, [](Built& b) { set_be32(b.bytes, b.block_starts[0] + 4, 0); },
       "compressed size 0 does not fit"},
      {"the uncompressed Adler-32", no_plan_change, [](Built& b) { b.bytes[b.block_starts[1] + 8] ^= 4; },
       "block 2 (at byte"},
      {"the uncompressed CRC-32", [](FilePlan& s) { s.flags = kUnix | lzop::kCrc32Data; },
       [](Built& b) { b.bytes[b.block_starts[0] + 11] ^= 4; },
       "the CRC-32 of the uncompressed data is wrong"},
      {"the compressed Adler-32", [](FilePlan& s) { s.flags = kUnix | lzop::kAdler32Compressed; },
       [](Built& b) { b.bytes[b.block_starts[0] + 8] ^= 4; }, "the Adler-32 of the compressed data is wrong"},
      {"the compressed CRC-32",
       [](FilePlan& s) { s.flags = kUnix | lzop::kAdler32Data | lzop::kCrc32Compressed; },
       [](Built& b) { b.bytes[b.block_starts[0] + 12] ^= 4; }, "the CRC-32 of the compressed data is wrong"},
      {"a changed byte of a stored block", no_plan_change,
       [](Built& b) { b.bytes[b.block_starts[1] + 20] ^= 1; },
       "the Adler-32 of the uncompressed data is wrong"},
      {"the stream's end marker changed, no checksums", [](FilePlan& s) { s.flags = kUnix; },
       [](Built& b) { b.bytes[b.block_starts[1] - 3] = 0x22; },
       "block 1 (at byte 41): corrupt compressed data"},
      {"a block longer than it says", [](FilePlan& s) { s.flags = kUnix; },
       [](Built& b) { set_be32(b.bytes, b.block_starts[0], 5001); },
       "it decodes to 5000 bytes instead of 5001"},
      {"a block shorter than it says", [](FilePlan& s) { s.flags = kUnix; },
       [](Built& b) { set_be32(b.bytes, b.block_starts[0], 4999); }, "decodes to more than the block's size"},
      {"trailing bytes", no_plan_change, [](Built& b) { b.bytes.push_back(0); },
       "trailing data after the end of the compressed data, at byte"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    FilePlan plan;
    plan.name = "abc";
    // Compressed, stored, compressed: rows rely on this order, for instance the one that changes a
    // byte of a stored block in block 2. The sizes 4999 and 5001 are one off the first block's
    // 5000.
    plan.blocks = {text_like(5000, 9), random_bytes(600, 10), text_like(30000, 11)};
    d.plan(plan);
    Built built = build(plan);
    d.bytes(built);
    // Pieces of 7 bytes split even the 9-byte magic over at least two reads, so damage must be
    // named alike whether or not a field arrives whole.
    for (std::size_t piece : {std::size_t{7}, SIZE_MAX}) {
      Result r = read_all(built.bytes, piece);
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find(d.message), std::string::npos) << r.error;
    }
  }
}

TEST(ToolLzopContainer, BlockLimitBoundsTheMemory) {
  FilePlan plan;
  plan.blocks = {text_like(4096, 12)};
  Bytes file = build(plan).bytes;
  // The limit is inclusive: a block of 4096 bytes passes at 4096 and is refused at 4095.
  EXPECT_TRUE(read_all(file, SIZE_MAX, 4096).ok);
  Result r = read_all(file, SIZE_MAX, 4095);
  EXPECT_FALSE(r.ok);
  // The message must quote the limit passed in, not the default kMaxBlockSize.
  EXPECT_NE(r.error.find("uncompressed size 4096 exceeds the largest block size, 4095 bytes"),
            std::string::npos)
      << r.error;
}

}  // namespace
