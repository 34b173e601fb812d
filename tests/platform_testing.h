// What the tests need of the operating system beyond the C++ library, for
// POSIX systems and for Windows: anonymous pages that cost no memory until
// touched, with a guard page where a test wants one, and temporary files.
#ifndef QEUTIL_TESTS_PLATFORM_TESTING_H
#define QEUTIL_TESTS_PLATFORM_TESTING_H

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform_testing {

inline std::size_t page_size() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// What a test may do with the pages it maps.
enum class Access { none, read, read_write };

// Zero-filled anonymous pages, released on destruction (also when an
// assertion returns early); mapped() is false when the system refused them.
// Inaccessible pages are only reserved address space.
class Pages {
 public:
  Pages(std::size_t size, Access access) : size_(size) {
#ifdef _WIN32
    pages_ = access == Access::none
                 ? VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)
                 : VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT,
                                access == Access::read ? PAGE_READONLY : PAGE_READWRITE);
#else
    const int protection = access == Access::none   ? PROT_NONE
                           : access == Access::read ? PROT_READ
                                                    : PROT_READ | PROT_WRITE;
    void* pages = mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    pages_ = pages == MAP_FAILED ? nullptr : pages;
#endif
  }
  ~Pages() { release(); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  bool mapped() const { return pages_ != nullptr; }
  std::uint8_t* data() const { return static_cast<std::uint8_t*>(pages_); }
  std::size_t size() const { return size_; }

  // Makes `size` bytes from `offset` (whole pages) fault on any access;
  // releases everything and returns false when the system refuses.
  bool make_inaccessible(std::size_t offset, std::size_t size) {
#ifdef _WIN32
    DWORD previous;
    const bool done = VirtualProtect(data() + offset, size, PAGE_NOACCESS, &previous) != 0;
#else
    const bool done = mprotect(data() + offset, size, PROT_NONE) == 0;
#endif
    if (!done) release();
    return done;
  }

 private:
  void release() {
    if (!pages_) return;
#ifdef _WIN32
    VirtualFree(pages_, 0, MEM_RELEASE);
#else
    munmap(pages_, size_);
#endif
    pages_ = nullptr;
  }

  std::size_t size_;
  void* pages_;
};

// A file opened for reading and writing that goes away when it is closed;
// null when none can be made. The Windows C run time's tmpfile() gives
// processes that start together the same names, and all but one of them fail,
// so there the file gets a name of this process's own in the temporary folder.
inline std::FILE* temporary_file() {
#ifdef _WIN32
  static std::atomic<unsigned> made{0};
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  if (failed) return nullptr;
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string name = "qeutil-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
    const int fd = _open((folder / name).string().c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0) return _fdopen(fd, "w+b");
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
#else
  return std::tmpfile();
#endif
}

}  // namespace platform_testing

#endif  // QEUTIL_TESTS_PLATFORM_TESTING_H
