// What the tests need of the operating system beyond the C++ library, for
// POSIX systems and for Windows: anonymous pages that cost no memory until
// touched, with a guard page where a test wants one.
#ifndef QEUTIL_TESTS_PLATFORM_TESTING_H
#define QEUTIL_TESTS_PLATFORM_TESTING_H

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>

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

// Zero-filled anonymous pages, read-only or writable, released on destruction
// (also when an assertion returns early); mapped() is false when the system
// refused them.
class Pages {
 public:
  Pages(std::size_t size, bool writable) : size_(size) {
#ifdef _WIN32
    pages_ = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, writable ? PAGE_READWRITE : PAGE_READONLY);
#else
    void* pages = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    pages_ = pages == MAP_FAILED ? nullptr : pages;
#endif
  }
  ~Pages() { release(); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  bool mapped() const { return pages_ != nullptr; }
  std::uint8_t* data() const { return static_cast<std::uint8_t*>(pages_); }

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

}  // namespace platform_testing

#endif  // QEUTIL_TESTS_PLATFORM_TESTING_H
