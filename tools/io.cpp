/*
 * Serves inputs by read calls or by mapped windows, buffers writes to a descriptor, and draws a
 * progress line on standard error. For a mapped file, mappable() finds the start, window_length()
 * sizes each window, and map() and unmap() work in pairs through mapped_lead_, so one window has
 * to be released before the next is mapped. The mapping code shares its address range and a
 * ready-made message with the bus error handler through globals, which hold a single mapping for
 * the whole process. A Writer keeps its first error, and flush() hands it back.
 */
#include "io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qetool {

Input::~Input() {
  // Standard input is not owned and so stays open; owned_ is set just after a successful open of a
  // named file.
  if (owned_) ::close(fd_);
}

int Input::open(std::string_view name) {
  name_ = std::string(name);
  if (name == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    owned_ = true;
  }
  struct stat info;
  // If fstat fails, or the input is a pipe or a device, size_ stays 0, which counts as unknown and
  // keeps mappable() from choosing a mapping.
  if (::fstat(fd_, &info) == 0) {
    // Opening a directory read-only succeeds, so it has to be turned down here. For a named one
    // owned_ is already set, and the destructor closes it.
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISREG(info.st_mode)) {
      size_ = static_cast<std::uint64_t>(info.st_size);
      ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
  }
  return 0;
}

// --- mapped input -----------------------------------------------------------

namespace {

// The mapping being read and the message for a bus error inside it, where
// the signal handler finds them; the range is empty while nothing is mapped.
std::atomic<std::uintptr_t> g_mapped_begin{0};
std::atomic<std::uintptr_t> g_mapped_end{0};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "the signal handler reads the range");
char g_shrank_message[4096];
std::size_t g_shrank_message_size = 0;

extern "C" void end_on_bus_error(int signal_number, siginfo_t* info, void*) {
  // Only a fault of an access has an address; a signal sent has none.
  const bool access_fault = info->si_code > 0;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // The range includes its begin but not its end, so with both at 0 no address matches.
  if (access_fault && address >= g_mapped_begin.load(std::memory_order_relaxed) &&
      address < g_mapped_end.load(std::memory_order_relaxed)) {
    // Only write and _exit are called here, as both may run in a signal handler; formatting or
    // stdio could deadlock or corrupt state in the interrupted code.
    ssize_t ignored = ::write(STDERR_FILENO, g_shrank_message, g_shrank_message_size);
    static_cast<void>(ignored);
    ::_exit(kExitFailure);
  }
  // Any other bus error ends the process as the signal always would: a
  // faulting access runs again, a signal sent is sent again.
  ::signal(signal_number, SIG_DFL);
  // The signal is blocked while its handler runs, so the raised one stays pending and takes its
  // default action once the handler returns.
  if (!access_fault) ::raise(signal_number);
}

long page_size() {
  static const long size = ::sysconf(_SC_PAGESIZE);
  return size;
}

}  // namespace

Input::MappingWatch::MappingWatch(std::string_view command, std::string_view name) {
  // The message is complete before the handler is installed, so the handler has nothing to format.
  std::string message = "qeutil: " + std::string(command) + ": " + quoted(name) + ": the file shrank while it was read\n";
  // A long name is cut off at the buffer's size; the stored length goes to write, so no
  // terminating zero is needed.
  g_shrank_message_size = std::min(message.size(), sizeof g_shrank_message);
  std::memcpy(g_shrank_message, message.data(), g_shrank_message_size);
  struct sigaction action {};
  action.sa_sigaction = end_on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

Input::MappingWatch::~MappingWatch() { ::signal(SIGBUS, SIG_DFL); }

bool Input::mappable(std::uint64_t& offset) const {
  if (size_ < kMapAtLeast) return false;
  off_t position = ::lseek(fd_, 0, SEEK_CUR);
  // The size check above keeps this subtraction from wrapping. With a size of 3 MiB, a position up
  // to 2 MiB still leaves the 1 MiB that makes mapping worthwhile; a pipe has no position and is
  // refused.
  if (position < 0 || static_cast<std::uint64_t>(position) > size_ - kMapAtLeast) return false;
  offset = static_cast<std::uint64_t>(position);
  return true;
}

std::size_t Input::window_length(std::uint64_t offset) const {
  // A first window that starts off a boundary is cut short so that the next ones are aligned. For
  // a size of 40 MiB and an offset of 5 MiB the windows are 11, 16 and 8 MiB long.
  return static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, kMapWindow - offset % kMapWindow));
}

const std::uint8_t* Input::map(std::uint64_t offset, std::size_t length) {
  // mmap takes only offsets that are multiples of the page size. With pages of 4096 bytes, offset
  // 5000 gives a lead of 904: the mapping starts at 4096 and the data 904 bytes into it.
  mapped_lead_ = static_cast<std::size_t>(offset % static_cast<std::uint64_t>(page_size()));
  // MAP_POPULATE sets up the whole window at once, which costs less than
  // a fault for each part of it.
  void* start = ::mmap(nullptr, mapped_lead_ + length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_,
                       static_cast<off_t>(offset - mapped_lead_));
  if (start == MAP_FAILED) return nullptr;
  const auto* data = static_cast<const std::uint8_t*>(start) + mapped_lead_;
  // The begin is stored before the end: until the end is set, the range is still empty to the
  // handler.
  g_mapped_begin.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_relaxed);
  g_mapped_end.store(reinterpret_cast<std::uintptr_t>(data + length), std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // The next window comes from the disc while this one is read: a file
  // that is not in the page cache is read in about 40 % less time so.
  if (size_ - offset > length) {
    ::posix_fadvise(fd_, static_cast<off_t>(offset + length), static_cast<off_t>(kMapWindow), POSIX_FADV_WILLNEED);
  }
  return data;
}

void Input::unmap(const std::uint8_t* data, std::size_t length) {
  // The reverse of map(): clearing the end first empties the range at once, and the fence keeps
  // the compiler from moving these stores past munmap.
  g_mapped_end.store(0, std::memory_order_relaxed);
  g_mapped_begin.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ::munmap(const_cast<std::uint8_t*>(data - mapped_lead_), mapped_lead_ + length);
}

int Input::seek(std::uint64_t offset) {
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

ssize_t Input::read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t Input::read_fully(void* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(static_cast<char*>(buffer) + got, size - got);
    // An error drops the count of what was already read, so a short count means that the input
    // ended.
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int finish_output(Context& context, Writer& out) {
  if (int error = out.flush(); error != 0) {
    context.system_error("write error", error);
    return kExitFailure;
  }
  return kExitSuccess;
}

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

void Writer::write(const void* data, std::size_t size) {
  // Buffered bytes go out first, which keeps the order. With a capacity of 65536 and 60000 bytes
  // waiting, 10000 more cause a flush and are then buffered, while 70000 more cause a flush and
  // are written directly.
  if (size > buffer_.capacity() - buffer_.size()) {
    flush();
    if (size >= buffer_.capacity()) {
      if (error_ == 0) error_ = write_all(fd_, data, size);
      return;
    }
  }
  const char* p = static_cast<const char*>(data);
  buffer_.insert(buffer_.end(), p, p + size);
}

int Writer::flush() {
  if (!buffer_.empty()) {
    if (error_ == 0) error_ = write_all(fd_, buffer_.data(), buffer_.size());
    // The buffer is emptied even after an error, so that it does not grow past its capacity; later
    // data is dropped and the first error stays.
    buffer_.clear();
  }
  return error_;
}

// --- progress --------------------------------------------------------------

namespace {

double now_seconds() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int kBarWidth = 30;

}  // namespace

Progress::Progress(bool wanted, std::string_view label, std::uint64_t total)
    : active_(wanted && ::isatty(STDERR_FILENO) == 1), label_(label), total_(total) {
  // Both times start equal, so nothing is drawn in the first tenth of a second and short inputs
  // show no bar.
  if (active_) start_ = last_draw_ = now_seconds();
}

void Progress::maybe_draw() {
  double now = now_seconds();
  if (now - last_draw_ < 0.1) return;
  last_draw_ = now;
  double elapsed = now - start_;
  double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed / 1e6 : 0;
  char line[256];
  if (total_ > 0) {
    double fraction = static_cast<double>(done_) / static_cast<double>(total_);
    // A file may grow after its size was taken; the cap holds the display at 100 %.
    if (fraction > 1) fraction = 1;
    int filled = static_cast<int>(fraction * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::snprintf(line, sizeof line, "\r%.60s [%s] %3d%% %8.1f MB/s ", label_.c_str(), bar,
                  static_cast<int>(fraction * 100), rate);
  } else {
    std::snprintf(line, sizeof line, "\r%.60s %10.1f MB %8.1f MB/s ", label_.c_str(),
                  static_cast<double>(done_) / 1e6, rate);
  }
  std::fputs(line, stderr);
  drawn_ = true;
}

void Progress::finish() {
  // The escape sequence erases the line. Clearing active_ makes the destructor's second call do
  // nothing and stops advance().
  if (active_ && drawn_) std::fputs("\r\033[K", stderr);
  active_ = false;
}

}  // namespace qetool
