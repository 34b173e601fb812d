// Reading the container files of the lzop tool: a header (magic, versions,
// method, flags, mode, time, name, header checksum), then blocks of at most
// 64 MiB, each with its uncompressed and compressed sizes and the checksums
// that the header's flags ask for, ended by a block of size 0. Several such
// members may follow one another in one file.
#ifndef QEUTIL_TOOLS_LZOP_CONTAINER_H
#define QEUTIL_TOOLS_LZOP_CONTAINER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qetool::lzop {

// Header flags.
inline constexpr std::uint32_t kAdler32Data = 0x00000001;        // Adler-32 of each uncompressed block
inline constexpr std::uint32_t kAdler32Compressed = 0x00000002;  // Adler-32 of each compressed block
inline constexpr std::uint32_t kExtraField = 0x00000040;         // an extra field follows the header
inline constexpr std::uint32_t kCrc32Data = 0x00000100;
inline constexpr std::uint32_t kCrc32Compressed = 0x00000200;
inline constexpr std::uint32_t kFilter = 0x00000800;       // a filter number follows the flags
inline constexpr std::uint32_t kHeaderCrc32 = 0x00001000;  // the header's checksum is a CRC-32, not Adler-32
// Bits that no version of the format defines: the flags the tool knows (low
// 14 bits), the operating system (top 8 bits) and the character set (bits 20
// to 23) are the only ones a header may set.
inline constexpr std::uint32_t kReservedFlags = ~(0x00003FFFu | 0xFF000000u | 0x00F00000u);

// The methods whose blocks are LZO1X streams: LZO1X-1, LZO1X-1(15), LZO1X-999.
inline constexpr std::uint8_t kMethodLzo1x1 = 1;
inline constexpr std::uint8_t kMethodLzo1x1_15 = 2;
inline constexpr std::uint8_t kMethodLzo1x999 = 3;

// The largest uncompressed block the format allows.
inline constexpr std::uint32_t kMaxBlockSize = 64u * 1024 * 1024;

// The newest format version this reader knows; a header that needs a newer
// reader to extract it is refused.
inline constexpr std::uint16_t kReaderVersion = 0x1040;

struct Header {
  std::uint16_t version = 0;
  std::uint16_t library_version = 0;
  std::uint16_t version_needed = 0;
  std::uint8_t method = 0;
  std::uint8_t level = 0;
  std::uint32_t flags = 0;
  std::uint32_t filter = 0;
  std::uint32_t mode = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  std::string name;
};

// Where the file's bytes come from: read(opaque, buffer, size) returns the
// number of bytes read, 0 at the end, or -1 with errno set.
struct Source {
  void* opaque;
  ssize_t (*read)(void* opaque, void* buffer, std::size_t size);
};

enum class Status { kOk, kEnd, kError };

class Reader {
 public:
  // `max_block_size` bounds the memory a block may take (at most kMaxBlockSize).
  explicit Reader(Source source, std::uint32_t max_block_size = kMaxBlockSize);

  // Reads the header of the next member. kEnd: the input has ended (only
  // after a complete member); kError: see error().
  Status read_header(Header& header);

  // Reads, checks and decompresses the next block of the current member; on
  // kOk `data` holds its bytes until the next call. kEnd: the member's end
  // marker was read.
  Status read_block(std::span<const std::uint8_t>& data);

  // What went wrong, naming the block and its position where there is one.
  const std::string& error() const { return error_; }
  // The number of uncompressed bytes delivered so far, over all members.
  std::uint64_t output_size() const { return output_size_; }
  // The number of input bytes consumed so far.
  std::uint64_t input_offset() const { return offset_; }

 private:
  // Reads exactly `size` bytes; returns false at a short input or a read error,
  // with `what` describing what was being read.
  bool read_exact(void* buffer, std::size_t size, const char* what);
  bool read_u8(std::uint8_t& value, const char* what);
  bool read_be16(std::uint16_t& value, const char* what);
  bool read_be32(std::uint32_t& value, const char* what);
  bool fill();
  Status fail(std::string message);
  Status fail_block(const std::string& message);
  bool check_header_fields(const Header& header);
  bool skip_extra_field();
  bool verify(const char* what, std::uint32_t stored, std::uint32_t computed);
  bool decompress(std::uint32_t compressed_size, std::uint32_t size);

  Source source_;
  std::uint32_t max_block_size_;
  std::vector<std::uint8_t> input_;  // read-ahead buffer
  std::size_t input_pos_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;
  bool read_failed_ = false;
  std::uint64_t offset_ = 0;

  // The running checksum of the header while it is read.
  bool header_crc32_ = false;
  bool in_header_ = false;
  std::vector<std::uint8_t> header_bytes_;  // the header as read, for its checksum

  std::uint32_t flags_ = 0;
  bool first_member_ = true;
  bool in_member_ = false;
  std::uint64_t block_number_ = 0;
  std::uint64_t block_offset_ = 0;
  std::uint64_t output_size_ = 0;
  std::vector<std::uint8_t> compressed_;
  std::vector<std::uint8_t> block_;
  std::string error_;
};

// The Adler-32 and CRC-32 of `data` (the latter as zlib's crc32 gives it),
// continuing from `running` (1 and 0 for a new checksum).
std::uint32_t adler32(std::uint32_t running, const std::uint8_t* data, std::size_t size);
std::uint32_t crc32(std::uint32_t running, const std::uint8_t* data, std::size_t size);

}  // namespace qetool::lzop

#endif  // QEUTIL_TOOLS_LZOP_CONTAINER_H
