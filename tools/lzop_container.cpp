/*
 * Decodes an lzop file as a stream, pulling bytes from a callback and handing back one checked,
 * uncompressed block at a time. A caller runs read_header once, read_block until it returns kEnd,
 * then read_header again, until that returns kEnd too. Parsed bytes pass through read_exact, which
 * keeps the read-ahead buffer and the input offset in step and records header bytes for their
 * checksum. The flags saved from the header tell read_block which checksums to expect. Helpers
 * leave their message in error_ and return false, which the two public calls turn into kError.
 */
#include "lzop_container.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qeutil/checksum.h"
#include "qeutil/lzo.h"

namespace qetool::lzop {
namespace {

// The zero byte in the middle rules out string comparison, so the match is made with memcmp over
// sizeof kMagic.
constexpr std::uint8_t kMagic[9] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};
// Also the threshold in read_exact from which a read bypasses this buffer.
constexpr std::size_t kReadAhead = 256 * 1024;
// Versions before this one are older than every file the lzop tool has written.
constexpr std::uint16_t kOldestVersion = 0x0900;
// From this version on, the header holds the version needed, the level and
// the high half of the time.
constexpr std::uint16_t kLongHeaderVersion = 0x0940;
// An extra field beyond this is taken for damage rather than skipped.
constexpr std::uint32_t kMaxExtraField = 1024 * 1024;

// Text beyond 255 characters is cut off. The values go through C varargs, so strings must be
// passed as const char*, not std::string.
std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Several bits may be set at once; their texts are joined with commas. A bit not listed here adds
// nothing.
std::string describe_lzo_flags(int flags) {
  std::string text;
  auto add = [&](int flag, const char* what) {
    if ((flags & flag) == 0) return;
    if (!text.empty()) text += ", ";
    text += what;
  };
  add(QE_LZO_INPUT_EXHAUSTED, "the stream ends early");
  add(QE_LZO_OUTPUT_EXHAUSTED, "it decodes to more than the block's size");
  add(QE_LZO_BAD_REFERENCE, "a match reaches before the start of the block");
  add(QE_LZO_MALFORMED, "the stream is malformed");
  return text;
}

}  // namespace

std::uint32_t adler32(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // The update call takes an unsigned length, so a larger size_t is fed in pieces of at most 1
    // GiB: 2.5 GiB takes three calls.
    unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    running = qe_adler32_update(running, data, piece);
    data += piece;
    size -= piece;
  }
  return running;
}

std::uint32_t crc32(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  // qe_crc works on the raw register, hence the complement on both sides. A new checksum (0)
  // starts from all ones, and passing an earlier result back in undoes its final complement, so
  // chained calls equal one call over the joined data.
  return ~qe_crc(qe_crc_get_table(QE_CRC32_LSB_EDB88320), ~running, data, size);
}

Reader::Reader(Source source, std::uint32_t max_block_size)
    : source_(source), max_block_size_(std::min(max_block_size, kMaxBlockSize)), input_(kReadAhead) {}

// Call this only when the read-ahead is used up, since new bytes overwrite it from the start. End
// of input and a read error both stick: the source is not asked again. At the end error_ stays
// untouched, so callers tell the two apart by read_failed_.
bool Reader::fill() {
  if (input_ended_ || read_failed_) return false;
  ssize_t n = source_.read(source_.opaque, input_.data(), input_.size());
  if (n < 0) {
    read_failed_ = true;
    error_ = format("read error: %s", std::strerror(errno));
    return false;
  }
  if (n == 0) {
    input_ended_ = true;
    return false;
  }
  input_pos_ = 0;
  input_end_ = static_cast<std::size_t>(n);
  return true;
}

bool Reader::read_exact(void* buffer, std::size_t size, const char* what) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    if (input_pos_ == input_end_) {
      // Large reads go straight to the destination once the read-ahead is used up.
      if (size - got >= input_.size() && !input_ended_ && !read_failed_) {
        // This saves a copy for big blocks. The source may return less than asked: if 300 KiB are
        // wanted and 100 KiB arrive, the remaining 200 KiB are below the threshold and come
        // through fill().
        ssize_t n = source_.read(source_.opaque, out + got, size - got);
        if (n > 0) {
          got += static_cast<std::size_t>(n);
          offset_ += static_cast<std::uint64_t>(n);
          continue;
        }
        if (n < 0) {
          read_failed_ = true;
          error_ = format("read error: %s", std::strerror(errno));
        } else {
          // Either flag makes the fill() below return false at once, so both kinds of failure
          // leave through the same exit.
          input_ended_ = true;
        }
      }
      if (!fill()) {
        // A read error has already set its own message, which must not be replaced by the
        // end-of-file one.
        if (!read_failed_) {
          error_ = format("unexpected end of file %s (%zu of %zu bytes present)", what, got, size);
        }
        return false;
      }
    }
    std::size_t take = std::min(size - got, input_end_ - input_pos_);
    std::memcpy(out + got, input_.data() + input_pos_, take);
    input_pos_ += take;
    got += take;
    offset_ += take;
  }
  // The header's checksum covers its bytes however they arrived, through the
  // read-ahead or straight from the source.
  if (in_header_) header_bytes_.insert(header_bytes_.end(), out, out + size);
  return true;
}

bool Reader::read_u8(std::uint8_t& value, const char* what) { return read_exact(&value, 1, what); }

bool Reader::read_be16(std::uint16_t& value, const char* what) {
  std::uint8_t b[2];
  if (!read_exact(b, 2, what)) return false;
  // Big-endian: the bytes 0x10 0x40 give 0x1040.
  value = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  return true;
}

bool Reader::read_be32(std::uint32_t& value, const char* what) {
  std::uint8_t b[4];
  if (!read_exact(b, 4, what)) return false;
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  value = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  return true;
}

Status Reader::fail(std::string message) {
  error_ = std::move(message);
  return Status::kError;
}

// The message is often error_ itself. The prefixed text is built as a new string before fail()
// replaces error_, so that is fine. The number and offset are those read_block set on entry.
Status Reader::fail_block(const std::string& message) {
  return fail(format("block %llu (at byte %llu): ", static_cast<unsigned long long>(block_number_),
                     static_cast<unsigned long long>(block_offset_)) +
              message);
}

bool Reader::verify(const char* what, std::uint32_t stored, std::uint32_t computed) {
  if (stored == computed) return true;
  error_ = format("%s is wrong (stored 0x%08x, computed 0x%08x)", what, static_cast<unsigned>(stored),
                  static_cast<unsigned>(computed));
  return false;
}

Status Reader::read_header(Header& header) {
  header = Header{};
  std::uint8_t magic[sizeof kMagic];
  if (!first_member_) {
    // After a complete member, the file may end or go on with another member.
    if (input_pos_ == input_end_ && !fill()) return read_failed_ ? Status::kError : Status::kEnd;
  }
  std::uint64_t start = offset_;
  if (!read_exact(magic, sizeof magic, "in the magic number") ||
      std::memcmp(magic, kMagic, sizeof magic) != 0) {
    // A short or different magic number gets a message fitted to its place, but a read error keeps
    // the one it has.
    if (read_failed_) return Status::kError;
    if (first_member_) return fail("not an lzop file (no lzop magic number at its start)");
    return fail(format("trailing data after the end of the compressed data, at byte %llu",
                       static_cast<unsigned long long>(start)));
  }
  first_member_ = false;
  header_bytes_.clear();
  // Recording starts after the magic number, which the header's checksum does not cover, and stops
  // before the stored checksum is read.
  in_header_ = true;
  bool ok = read_be16(header.version, "in the header") && read_be16(header.library_version, "in the header");
  // The version decides which fields follow, so it is checked before the rest is parsed, even
  // though the checksum has not been verified yet.
  if (ok && header.version < kOldestVersion) {
    in_header_ = false;
    return fail(format("corrupt header: format version 0x%04x", header.version));
  }
  bool long_header = header.version >= kLongHeaderVersion;
  // From here on a failed read clears ok and the later reads are skipped, so control still reaches
  // the line that turns recording off.
  if (ok && long_header) ok = read_be16(header.version_needed, "in the header");
  ok = ok && read_u8(header.method, "in the header");
  if (ok && long_header) ok = read_u8(header.level, "in the header");
  ok = ok && read_be32(header.flags, "in the header");
  if (ok && (header.flags & kFilter) != 0) ok = read_be32(header.filter, "in the header");
  std::uint32_t mtime_low = 0, mtime_high = 0;
  ok = ok && read_be32(header.mode, "in the header") && read_be32(mtime_low, "in the header");
  if (ok && long_header) ok = read_be32(mtime_high, "in the header");
  std::uint8_t name_size = 0;
  ok = ok && read_u8(name_size, "in the header");
  if (ok) {
    header.name.resize(name_size);
    ok = read_exact(header.name.data(), name_size, "in the header's file name");
  }
  in_header_ = false;
  std::uint32_t stored = 0;
  if (!ok || !read_be32(stored, "in the header checksum")) return Status::kError;
  // A short header leaves the high half at 0. With a high half of 1 and a low half of 0 the time
  // is 4294967296.
  header.mtime = static_cast<std::int64_t>(std::uint64_t{mtime_high} << 32 | mtime_low);

  header_crc32_ = (header.flags & kHeaderCrc32) != 0;
  // The flag that picks the checksum is itself part of the checked bytes. A new CRC-32 starts from
  // 0, a new Adler-32 from 1.
  std::uint32_t computed = header_crc32_ ? crc32(0, header_bytes_.data(), header_bytes_.size())
                                         : adler32(1, header_bytes_.data(), header_bytes_.size());
  if (!verify(header_crc32_ ? "the header's CRC-32" : "the header's Adler-32", stored, computed)) {
    return Status::kError;
  }
  // Field checks wait for the checksum, so that a damaged byte is reported as damage and not as an
  // unsupported method or filter.
  if (!check_header_fields(header)) return Status::kError;
  if ((header.flags & kExtraField) != 0 && !skip_extra_field()) return Status::kError;
  flags_ = header.flags;
  // Set last, after every check has passed, because it is what lets read_block proceed.
  in_member_ = true;
  return Status::kOk;
}

bool Reader::check_header_fields(const Header& header) {
  // Short headers carry no such field; it stays 0 and passes.
  if (header.version_needed > kReaderVersion) {
    error_ = format("the file needs a reader of format version 0x%04x or later (this one knows 0x%04x)",
                    header.version_needed, kReaderVersion);
    return false;
  }
  if (header.method != kMethodLzo1x1 && header.method != kMethodLzo1x1_15 &&
      header.method != kMethodLzo1x999) {
    error_ =
        format("unsupported compression method %u (only the LZO1X methods 1, 2 and 3 are)", header.method);
    return false;
  }
  // For example, a header with bit 0x00010000 set is refused, while one with 0x03000000 set
  // passes.
  if ((header.flags & kReservedFlags) != 0) {
    error_ =
        format("corrupt header: unknown flags 0x%08x", static_cast<unsigned>(header.flags & kReservedFlags));
    return false;
  }
  if ((header.flags & kFilter) != 0) {
    error_ = format("the data went through filter %u before compression, which this tool does not undo",
                    static_cast<unsigned>(header.filter));
    return false;
  }
  return true;
}

// The extra field: its size, its bytes, and a checksum over both, of the
// header's kind.
bool Reader::skip_extra_field() {
  // The buffer is reused, so it must be emptied first. For a field of 10 bytes the checksum then
  // covers 14: the size word and the content.
  header_bytes_.clear();
  in_header_ = true;
  std::uint32_t size = 0;
  bool ok = read_be32(size, "in the header's extra field");
  // The size is not yet covered by a verified checksum, so it is bounded before memory is
  // allocated for it.
  if (ok && size > kMaxExtraField) {
    in_header_ = false;
    error_ = format("corrupt header: an extra field of %u bytes", static_cast<unsigned>(size));
    return false;
  }
  std::vector<std::uint8_t> field(size);
  ok = ok && read_exact(field.data(), size, "in the header's extra field");
  in_header_ = false;
  std::uint32_t stored = 0;
  if (!ok || !read_be32(stored, "in the checksum of the header's extra field")) return false;
  std::uint32_t computed = header_crc32_ ? crc32(0, header_bytes_.data(), header_bytes_.size())
                                         : adler32(1, header_bytes_.data(), header_bytes_.size());
  return verify("the checksum of the header's extra field", stored, computed);
}

Status Reader::read_block(std::span<const std::uint8_t>& data) {
  data = {};
  if (!in_member_) return fail("no member header was read");
  block_offset_ = offset_;
  // Numbers start at 1 and run on across members, as read_header does not reset them.
  ++block_number_;
  std::uint32_t size = 0;
  if (!read_be32(size, "in the block's sizes")) return fail_block(error_);
  if (size == 0) {
    // The end marker is no block of its own.
    --block_number_;
    in_member_ = false;
    return Status::kEnd;
  }
  // Checked before any buffer grows, so the limit given to the constructor holds whatever the file
  // claims.
  if (size > max_block_size_) {
    return fail_block(format("uncompressed size %u exceeds the largest block size, %u bytes",
                             static_cast<unsigned>(size), static_cast<unsigned>(max_block_size_)));
  }
  std::uint32_t compressed_size = 0;
  if (!read_be32(compressed_size, "in the block's sizes")) return fail_block(error_);
  if (compressed_size == 0 || compressed_size > size) {
    return fail_block(format("compressed size %u does not fit an uncompressed size of %u",
                             static_cast<unsigned>(compressed_size), static_cast<unsigned>(size)));
  }
  // Equal sizes mark a block kept uncompressed. A compressed size above the uncompressed one was
  // refused above.
  bool stored = compressed_size == size;
  std::uint32_t adler_data = 0, crc_data = 0, adler_compressed = 0, crc_compressed = 0;
  const char* where = "in the block's checksums";
  if ((flags_ & kAdler32Data) != 0 && !read_be32(adler_data, where)) return fail_block(error_);
  if ((flags_ & kCrc32Data) != 0 && !read_be32(crc_data, where)) return fail_block(error_);
  // Checksums of the compressed data are present only for blocks that are compressed. With flags
  // 0x3, a block of equal sizes has one checksum word and others have two; reading the wrong
  // number would shift everything that follows.
  if (!stored && (flags_ & kAdler32Compressed) != 0 && !read_be32(adler_compressed, where))
    return fail_block(error_);
  if (!stored && (flags_ & kCrc32Compressed) != 0 && !read_be32(crc_compressed, where))
    return fail_block(error_);

  // The decoder may read a few bytes past the compressed data and write a
  // few past the block: both buffers carry that slack.
  if (compressed_.size() < compressed_size + QE_LZO_INPUT_PADDING) {
    compressed_.assign(compressed_size + QE_LZO_INPUT_PADDING, 0);
  }
  if (!read_exact(compressed_.data(), compressed_size,
                  stored ? "in the block's data" : "in the compressed data")) {
    return fail_block(error_);
  }
  const std::uint8_t* packed = compressed_.data();
  if (!stored) {
    // The packed bytes are verified before decoding, so damage shows up as a checksum mismatch
    // rather than as a decoder error.
    if ((flags_ & kAdler32Compressed) != 0 && !verify("the Adler-32 of the compressed data", adler_compressed,
                                                      adler32(1, packed, compressed_size))) {
      return fail_block(error_);
    }
    if ((flags_ & kCrc32Compressed) != 0 &&
        !verify("the CRC-32 of the compressed data", crc_compressed, crc32(0, packed, compressed_size))) {
      return fail_block(error_);
    }
    if (!decompress(compressed_size, size)) return fail_block(error_);
    data = {block_.data(), size};
  } else {
    // No copy is made: the span points into compressed_ here and into block_ above. The next
    // read_block call overwrites either, which ends the span's life.
    data = {packed, size};
  }
  if ((flags_ & kAdler32Data) != 0 &&
      !verify("the Adler-32 of the uncompressed data", adler_data, adler32(1, data.data(), size))) {
    return fail_block(error_);
  }
  if ((flags_ & kCrc32Data) != 0 &&
      !verify("the CRC-32 of the uncompressed data", crc_data, crc32(0, data.data(), size))) {
    return fail_block(error_);
  }
  // Only a block that passed all its checks counts as delivered.
  output_size_ += size;
  return Status::kOk;
}

bool Reader::decompress(std::uint32_t compressed_size, std::uint32_t size) {
  if (block_.size() < size + QE_LZO_OUTPUT_PADDING) block_.resize(size + QE_LZO_OUTPUT_PADDING);
  // Both sizes are at most 64 MiB, well within int.
  int out_left = static_cast<int>(size);
  int in_left = static_cast<int>(compressed_size);
  // Both counts go in as the space and input available and come back as what is left. The padding
  // is not counted in them, so running over the declared size shows as an error flag.
  int flags = qe_lzo1x_decode(block_.data(), &out_left, compressed_.data(), &in_left);
  if (flags != 0) {
    error_ = "corrupt compressed data: " + describe_lzo_flags(flags);
    return false;
  }
  // The block must be filled exactly: with a size of 4096 and 96 left over, the message reports
  // 4000 bytes.
  if (out_left != 0) {
    error_ = format("corrupt compressed data: it decodes to %d bytes instead of %u",
                    static_cast<int>(size) - out_left, static_cast<unsigned>(size));
    return false;
  }
  if (in_left != 0) {
    error_ = format("corrupt compressed data: %d bytes follow the stream's end marker", in_left);
    return false;
  }
  return true;
}

}  // namespace qetool::lzop
