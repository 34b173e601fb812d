// Reads any bytes as an lzop file: headers, block sizes, checksums and the
// compressed blocks, member after member, until the end or the first error.
#include "lzop_container.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Memory {
  const std::uint8_t* data;
  std::size_t size;
};

ssize_t read_memory(void* opaque, void* buffer, std::size_t size) {
  auto* memory = static_cast<Memory*>(opaque);
  std::size_t take = size < memory->size ? size : memory->size;
  std::memcpy(buffer, memory->data, take);
  memory->data += take;
  memory->size -= take;
  return static_cast<ssize_t>(take);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Memory memory{data, size};
  // Blocks of up to 1 MiB keep each run fast; the limit is checked like the real one.
  qetool::lzop::Reader reader({&memory, read_memory}, 1024 * 1024);
  qetool::lzop::Header header;
  volatile std::uint8_t sink = 0;
  while (reader.read_header(header) == qetool::lzop::Status::kOk) {
    std::span<const std::uint8_t> block;
    qetool::lzop::Status status;
    while ((status = reader.read_block(block)) == qetool::lzop::Status::kOk) {
      for (std::uint8_t b : block)
        sink = static_cast<std::uint8_t>(sink + b);  // every byte delivered is readable
    }
    if (status != qetool::lzop::Status::kEnd) break;
  }
  return 0;
}
