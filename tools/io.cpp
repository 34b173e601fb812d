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
  if (::fstat(fd_, &info) == 0) {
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
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (address >= g_mapped_begin.load(std::memory_order_relaxed) &&
      address < g_mapped_end.load(std::memory_order_relaxed)) {
    ssize_t ignored = ::write(STDERR_FILENO, g_shrank_message, g_shrank_message_size);
    static_cast<void>(ignored);
    ::_exit(kExitFailure);
  }
  // Any other bus error: the faulting access runs again and ends the process
  // as the signal always would.
  ::signal(signal_number, SIG_DFL);
}

long page_size() {
  static const long size = ::sysconf(_SC_PAGESIZE);
  return size;
}

}  // namespace

Input::MappingWatch::MappingWatch(std::string_view command, std::string_view name) {
  std::string message = "qeutil: " + std::string(command) + ": " + quoted(name) + ": the file shrank while it was read\n";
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
  if (position < 0 || static_cast<std::uint64_t>(position) > size_ - kMapAtLeast) return false;
  offset = static_cast<std::uint64_t>(position);
  return true;
}

std::size_t Input::window_length(std::uint64_t offset) const {
  return static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, kMapWindow - offset % kMapWindow));
}

const std::uint8_t* Input::map(std::uint64_t offset, std::size_t length) {
  mapped_lead_ = static_cast<std::size_t>(offset % static_cast<std::uint64_t>(page_size()));
  // MAP_POPULATE sets up the whole window at once, which costs less than
  // a fault for each part of it.
  void* start = ::mmap(nullptr, mapped_lead_ + length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_,
                       static_cast<off_t>(offset - mapped_lead_));
  if (start == MAP_FAILED) return nullptr;
  const auto* data = static_cast<const std::uint8_t*>(start) + mapped_lead_;
  g_mapped_begin.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_relaxed);
  g_mapped_end.store(reinterpret_cast<std::uintptr_t>(data + length), std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // The next window comes from the disc while this one is read.
  if (size_ - offset > length) {
    ::posix_fadvise(fd_, static_cast<off_t>(offset + length), static_cast<off_t>(kMapWindow), POSIX_FADV_WILLNEED);
  }
  return data;
}

void Input::unmap(const std::uint8_t* data, std::size_t length) {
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
    buffer_.clear();
  }
  return error_;
}

// --- the output file -------------------------------------------------------

namespace {

// The temporary files to remove if a signal ends the process: a few output
// files may be open at once (one for each component of a frame). Each name is
// copied into a slot of static storage so that the handler only calls unlink,
// which is safe there; the fences keep the name written before its slot is
// marked used, and the mark cleared before the slot is written again.
constexpr int kPendingSlots = 8;
char g_pending_removal[kPendingSlots][4096];
volatile sig_atomic_t g_pending_in_use[kPendingSlots];

extern "C" void remove_pending_and_reraise(int signal_number) {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (g_pending_in_use[slot]) ::unlink(g_pending_removal[slot]);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_removal_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

// Returns the slot that now watches `name`, or -1 when every slot is taken
// or the name is too long to keep.
int watch_for_removal(const std::string& name) {
  if (name.size() >= sizeof g_pending_removal[0]) return -1;
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (g_pending_in_use[slot]) continue;
    std::memcpy(g_pending_removal[slot], name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_pending_in_use[slot] = 1;
    install_removal_handler();
    return slot;
  }
  return -1;
}

void stop_watching(int& slot) {
  if (slot < 0) return;
  g_pending_in_use[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot = -1;
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary name holds this much of the final one at most, so that with
// its dot and suffix it stays within the 255 bytes a name may have.
constexpr std::size_t kTemporaryBaseLimit = 200;

// The permission bits of a file created the ordinary way.
mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Gives the file `from` the name `to`. Without `replace` an existing `to` is
// kept and EEXIST returned; where the file system cannot rename that way, a
// hard link refuses an existing name just as well.
int move_into_place(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// The text of the symbolic link `path`, or an empty string with errno set.
std::string link_text(const std::string& path) {
  std::vector<char> text(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < text.size()) return std::string(text.data(), static_cast<std::size_t>(n));
    text.resize(text.size() * 2);
  }
}

// Follows the symbolic links from `path` to the name of what the last one
// points at, which need not exist; returns 0 or the errno value.
int follow_links(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {  // the system's own limit
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    std::string target = link_text(path);
    if (target.empty()) return errno != 0 ? errno : ENOENT;
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
  return ELOOP;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `info` describes the file that standard output writes to.
bool is_standard_output(const struct stat& info) {
  struct stat out;
  return ::fstat(STDOUT_FILENO, &out) == 0 && same_file(info, out);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

int OutputFile::open(const std::string& name, Existing existing) {
  discard();
  final_name_.clear();
  existing_ = existing;
  replaced_mode_ = -1;
  struct stat entry;
  const bool occupied = ::lstat(name.c_str(), &entry) == 0;
  if (!occupied && errno != ENOENT) return errno;
  struct stat target;
  const bool target_exists = ::stat(name.c_str(), &target) == 0;
  if (!target_exists && errno != ENOENT) return errno;
  if (target_exists && S_ISDIR(target.st_mode)) return EISDIR;
  if (occupied && existing == Existing::kRefuse) return EEXIST;
  if (target_exists && !S_ISREG(target.st_mode)) return open_in_place(name, 0);
  // A file that a shell redirection also writes to is written where the
  // redirection writes, so that nothing written to it before is lost.
  if (target_exists && is_standard_output(target)) {
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return errno;
    in_place_ = true;
    return 0;
  }
  std::string final_name = name;
  if (int error = follow_links(final_name); error != 0) return error;
  if (target_exists) {
    struct stat followed;
    // Some links (those under /proc) name no path that leads to their file:
    // the file is then written in place.
    if (::stat(final_name.c_str(), &followed) != 0 || !same_file(followed, target)) {
      return open_in_place(name, O_TRUNC);
    }
    replaced_mode_ = static_cast<int>(target.st_mode & 0777);
  }
  return create_temporary(final_name);
}

int OutputFile::open_in_place(const std::string& name, int flags) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | flags);
  if (fd_ < 0) return errno;
  in_place_ = true;
  return 0;
}

int OutputFile::create_temporary(const std::string& final_name) {
  final_name_ = final_name;
  std::string pattern =
      directory_of(final_name) + "/." + base_of(final_name).substr(0, kTemporaryBaseLimit) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return errno;
  temp_name_ = name.data();
  watch_slot_ = watch_for_removal(temp_name_);
  return 0;
}

void OutputFile::set_metadata(unsigned mode, std::int64_t mtime) {
  mode_ = mode;
  mtime_ = mtime;
}

int OutputFile::commit() {
  if (in_place_) {
    int error = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    in_place_ = false;
    return error;
  }
  // The metadata is a courtesy: a time or mode the system refuses does not
  // make the data less complete.
  mode_t mode = mode_ != 0 ? static_cast<mode_t>(mode_)
                           : replaced_mode_ >= 0 ? static_cast<mode_t>(replaced_mode_) : new_file_mode();
  ::fchmod(fd_, mode);
  if (mtime_ >= 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime_);
    times[1].tv_nsec = 0;
    ::futimens(fd_, times);
  }
  int error = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (error == 0) error = move_into_place(temp_name_, final_name_, existing_ == Existing::kReplace);
  if (error != 0) {
    discard();
    return error;
  }
  temp_name_.clear();
  stop_watching(watch_slot_);
  return 0;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_place_ = false;
  if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
  temp_name_.clear();
  stop_watching(watch_slot_);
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
  if (active_ && drawn_) std::fputs("\r\033[K", stderr);
  active_ = false;
}

}  // namespace qetool
