// Files for the subcommands: inputs read in fixed-size pieces or mapped,
// buffered writing to a descriptor, and a progress bar on standard error.
// The output file that subcommands write is in output_file.h.
#ifndef QEUTIL_TOOLS_IO_H
#define QEUTIL_TOOLS_IO_H

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace qetool {

// The size of the pieces in which inputs are read: large enough for the
// system calls not to matter, small enough that a piece the kernel has just
// copied is still in the first-level cache when it is hashed (hashing a 1 GiB
// file took about a fifth longer with 128 KiB pieces).
inline constexpr std::size_t kReadPiece = 32 * 1024;

// Regular files are mapped rather than read from this size on: below it,
// setting up and tearing down a mapping costs more than the copy it saves.
inline constexpr std::uint64_t kMapAtLeast = 1024 * 1024;
// A mapped file is handed on in windows of this size at most, starting at
// multiples of it: a multiple of 2 MiB, so that a file the page cache holds
// in folios of that size is mapped a folio at a time, not a page at a time.
inline constexpr std::size_t kMapWindow = 16 * 1024 * 1024;

// An input file, or standard input for the name "-".
class Input {
 public:
  Input() = default;
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens `name`; returns 0 or the errno value of the failure.
  int open(std::string_view name);
  // Reads up to `size` bytes, retrying after interruptions; returns the count
  // (0 at the end) or -1 with errno set.
  ssize_t read(void* buffer, std::size_t size);
  // Reads until `size` bytes are in or the input ends; returns the count or -1.
  ssize_t read_fully(void* buffer, std::size_t size);
  // The size of a regular file, else 0 (unknown).
  std::uint64_t size() const { return size_; }
  const std::string& name() const { return name_; }
  int descriptor() const { return fd_; }

  // Hands everything from the input's position to its end to
  // consume(data, size), piece by piece, until consume returns false;
  // returns 0 or the errno value of a failed read. A regular file of kMapAtLeast bytes or more is mapped, a
  // window at a time, which spares the copy that reading into `buffer` makes;
  // before_mapping() runs first. Should the file shrink while it is mapped,
  // which makes the system signal a bus error, the process ends at once
  // with "qeutil: <command>: <name>: the file shrank while it was read" and
  // status 1.
  template <typename Consume, typename BeforeMapping>
  int read_all(std::string_view command, std::vector<std::uint8_t>& buffer, Consume&& consume,
               BeforeMapping&& before_mapping) {
    std::uint64_t offset = 0;
    if (mappable(offset)) {
      before_mapping();
      MappingWatch watch(command, name_);
      while (offset < size_) {
        const std::size_t length = window_length(offset);
        const std::uint8_t* data = map(offset, length);
        if (data == nullptr) break;  // read instead, from here on
        const bool more = consume(data, length);
        unmap(data, length);
        offset += length;
        if (!more) return seek(offset);
      }
      if (int error = seek(offset); error != 0) return error;
    }
    for (;;) {
      ssize_t n = read(buffer.data(), buffer.size());
      if (n < 0) return errno;
      if (n == 0 || !consume(buffer.data(), static_cast<std::size_t>(n))) return 0;
    }
  }

 private:
  // Prepares the message for a file that shrinks while it is mapped, and
  // makes sure a bus error outside a mapping still ends the process.
  class MappingWatch {
   public:
    MappingWatch(std::string_view command, std::string_view name);
    ~MappingWatch();
    MappingWatch(const MappingWatch&) = delete;
    MappingWatch& operator=(const MappingWatch&) = delete;
  };

  // Whether the rest of the input is a regular file worth mapping; sets
  // `offset` to where the rest starts.
  bool mappable(std::uint64_t& offset) const;
  std::size_t window_length(std::uint64_t offset) const;
  // Maps `length` bytes at `offset` read-only; returns nullptr when the
  // system will not.
  const std::uint8_t* map(std::uint64_t offset, std::size_t length);
  void unmap(const std::uint8_t* data, std::size_t length);
  int seek(std::uint64_t offset);

  int fd_ = -1;
  bool owned_ = false;
  std::uint64_t size_ = 0;
  std::string name_;
  std::size_t mapped_lead_ = 0;  // the bytes before `data` that map() mapped to start on a page
};

// Buffered writing to a descriptor. Write errors are kept and reported by
// flush(), so that the caller checks once.
class Writer {
 public:
  explicit Writer(int fd, std::size_t capacity = 64 * 1024) : fd_(fd) { buffer_.reserve(capacity); }
  ~Writer() { flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(const void* data, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  void put(char c) {
    if (buffer_.size() == buffer_.capacity()) flush();
    buffer_.push_back(c);
  }
  // Writes out what is buffered; returns 0 or the errno value of the first failure.
  int flush();

 private:
  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

// Flushes `out` and reports a failure as a write error of `context`'s
// subcommand; returns the exit status.
int finish_output(Context& context, Writer& out);

// Writes `size` bytes to `fd` whole, retrying after interruptions and short
// writes; returns 0 or the errno value.
int write_all(int fd, const void* data, std::size_t size);

// A progress bar with the throughput, drawn on standard error at most ten
// times a second, and only when standard error is a terminal.
class Progress {
 public:
  // `total` is the expected number of bytes, 0 when unknown.
  Progress(bool wanted, std::string_view label, std::uint64_t total);
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void advance(std::uint64_t bytes) {
    if (!active_) return;
    done_ += bytes;
    if (++calls_ % 16 == 0) maybe_draw();
  }
  // Clears the bar.
  void finish();

 private:
  void maybe_draw();

  bool active_ = false;
  bool drawn_ = false;
  std::string label_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t calls_ = 0;
  double start_ = 0;
  double last_draw_ = 0;
};

// Reads the file `name` ("-": standard input) of `context`'s subcommand with
// Input::read_all, through `buffer` or mapped, and hands each piece to
// consume(data, size), drawing a progress bar when asked; `output`, when
// there is one, is flushed before a file is mapped. Returns 0 or the errno
// value of the failure to open or read.
template <typename Consume>
int stream_file(const Context& context, std::string_view name, bool progress_wanted,
                std::vector<std::uint8_t>& buffer, Consume&& consume, Writer* output = nullptr) {
  Input input;
  if (int error = input.open(name); error != 0) return error;
  Progress progress(progress_wanted, name, input.size());
  return input.read_all(
      context.name(), buffer,
      [&](const std::uint8_t* data, std::size_t size) {
        consume(data, size);
        progress.advance(size);
        return true;
      },
      [output] {
        if (output != nullptr) output->flush();
      });
}

}  // namespace qetool

#endif  // QEUTIL_TOOLS_IO_H
