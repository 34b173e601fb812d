#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qetool {

namespace {

// --- temporary files removed when a signal ends the process -----------------

// A few output files may be open at once (one for each component of a
// frame). Each name is copied into a slot of static storage so that the
// handler only calls unlink, which is safe there; the fences keep the name
// written before its slot is marked used, and the mark cleared before the
// slot is written again.
constexpr int kPendingSlots = 8;
char g_pending_removal[kPendingSlots][4096];
volatile sig_atomic_t g_pending_in_use[kPendingSlots];

// The signals that end a process unless it handles them, and that a user,
// a terminal, a timeout or a resource limit sends.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ};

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
  for (int signal_number : kEndingSignals) {
    // A signal ignored from the start (nohup, a script's background job)
    // stays ignored.
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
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

// --- names ------------------------------------------------------------------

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

// --- what is at the name ----------------------------------------------------

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `info` describes the file that standard output writes to.
bool is_standard_output(const struct stat& info) {
  struct stat out;
  return ::fstat(STDOUT_FILENO, &out) == 0 && same_file(info, out);
}

// What an output's name leads to, which decides how the output is written.
enum class Destination {
  kNothing,         // no file, or a link to none: a new file is made
  kRegularFile,     // replaced by a new file
  kStandardOutput,  // a regular file that standard output writes to
  kDirectory,       // refused
  kOther,           // a device, a FIFO, a socket: written in place
};

struct Found {
  bool occupied = false;  // something has the name, if only a link to nothing
  Destination destination = Destination::kNothing;
  struct stat target {};  // what the links lead to, unless kNothing
};

// Looks at what has the name `name`; returns 0 or the errno value.
int look_at(const std::string& name, Found& found) {
  struct stat entry;
  found.occupied = ::lstat(name.c_str(), &entry) == 0;
  if (!found.occupied && errno != ENOENT) return errno;
  if (::stat(name.c_str(), &found.target) != 0) {
    found.destination = Destination::kNothing;
    return errno == ENOENT ? 0 : errno;
  }
  const mode_t type = found.target.st_mode;
  found.destination = S_ISDIR(type)                      ? Destination::kDirectory
                      : !S_ISREG(type)                   ? Destination::kOther
                      : is_standard_output(found.target) ? Destination::kStandardOutput
                                                         : Destination::kRegularFile;
  return 0;
}

// --- committing -------------------------------------------------------------

// The permission bits of a file created the ordinary way.
mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Whether the name `name` may be given to a new file: nothing has it, or a
// regular file, which is replaced. Anything else that took the name while
// the output was written (a device, a FIFO, a link, a directory) is not
// replaced by a file: EEXIST, or EISDIR for a directory.
int free_for_a_file(const std::string& name) {
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(info.st_mode)) return 0;
  return S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
}

// Gives the file `from` the name `to`. Without `replace` an existing `to` is
// kept and EEXIST returned; where the file system cannot rename that way, a
// hard link refuses an existing name just as well.
int move_into_place(const std::string& from, const std::string& to, bool replace) {
  if (replace) {
    if (int error = free_for_a_file(to); error != 0) return error;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int close_descriptor(int& fd) {
  int error = ::close(fd) == 0 ? 0 : errno;
  fd = -1;
  return error;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

int OutputFile::open(const std::string& name, Existing existing) {
  discard();
  final_name_.clear();
  existing_ = existing;
  replaced_mode_ = -1;
  // What has the name may change between the look at it and the opening;
  // the name is then looked at again, a few times at most.
  for (int look = 0; look < 4; ++look) {
    Found found;
    if (int error = look_at(name, found); error != 0) return error;
    if (found.destination == Destination::kDirectory) return EISDIR;
    if (found.occupied && existing == Existing::kRefuse) return EEXIST;
    int error;
    switch (found.destination) {
      case Destination::kOther:
        error = open_in_place(name, found.target, false);
        break;
      case Destination::kStandardOutput:
        error = open_standard_output();
        break;
      case Destination::kRegularFile:
        error = open_replacement(name, &found.target);
        break;
      default:
        error = open_replacement(name, nullptr);
    }
    if (error != kChanged) return error;
  }
  return EAGAIN;
}

// Only the file looked at is written in place: what took the name in the
// meantime, a regular file above all, would be overwritten in part.
int OutputFile::open_in_place(const std::string& name, const struct stat& looked_at, bool empty) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return errno;
  struct stat opened;
  if (::fstat(fd_, &opened) != 0 || !same_file(opened, looked_at)) {
    close_descriptor(fd_);
    return kChanged;
  }
  if (empty && ::ftruncate(fd_, 0) != 0) {
    const int error = errno;
    close_descriptor(fd_);
    return error;
  }
  in_place_ = true;
  return 0;
}

// A file that a shell redirection also writes to is written where the
// redirection writes, so that nothing written to it before is lost.
int OutputFile::open_standard_output() {
  fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) return errno;
  in_place_ = true;
  return 0;
}

int OutputFile::open_replacement(const std::string& name, const struct stat* replaced) {
  std::string final_name = name;
  if (int error = follow_links(final_name); error != 0) return error;
  if (replaced != nullptr) {
    // Some links (those under /proc) name no path that leads to their file:
    // the file is then written in place.
    struct stat followed;
    if (::stat(final_name.c_str(), &followed) != 0 || !same_file(followed, *replaced)) {
      return open_in_place(name, *replaced, true);
    }
    replaced_mode_ = static_cast<int>(replaced->st_mode & 0777);
  }
  return create_temporary(final_name);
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

// The metadata is a courtesy: a time or mode the system refuses does not
// make the data less complete.
void OutputFile::apply_metadata() {
  const mode_t mode = mode_ != 0              ? static_cast<mode_t>(mode_)
                      : replaced_mode_ >= 0 ? static_cast<mode_t>(replaced_mode_)
                                            : new_file_mode();
  ::fchmod(fd_, mode);
  if (mtime_ >= 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime_);
    times[1].tv_nsec = 0;
    ::futimens(fd_, times);
  }
}

int OutputFile::commit() {
  if (in_place_) {
    in_place_ = false;
    return close_descriptor(fd_);
  }
  apply_metadata();
  int error = close_descriptor(fd_);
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

}  // namespace qetool
