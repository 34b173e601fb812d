// Capturing what a test writes to the standard error stream.
#ifndef QEUTIL_TESTS_STDERR_CAPTURE_H
#define QEUTIL_TESTS_STDERR_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform_testing.h"

namespace qe_test {

// Sends everything written to the standard error stream into a temporary file
// until take() (or destruction) puts the stream back.
class StderrCapture {
 public:
  StderrCapture() : file_(platform_testing::temporary_file()), saved_fd_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    if (!file_ || saved_fd_ < 0 || dup2(fileno(file_), STDERR_FILENO) < 0) std::abort();
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string take() {
    restore();
    std::string bytes;
    std::rewind(file_);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) bytes.append(chunk, n);
    return bytes;
  }

 private:
  void restore() {
    if (saved_fd_ < 0) return;
    std::fflush(stderr);
    dup2(saved_fd_, STDERR_FILENO);
    close(saved_fd_);
    saved_fd_ = -1;
  }

  std::FILE* file_;
  int saved_fd_;
};

}  // namespace qe_test

#endif  // QEUTIL_TESTS_STDERR_CAPTURE_H
