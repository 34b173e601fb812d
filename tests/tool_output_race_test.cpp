// The tool's output file when what is at the name changes between the look
// at it and the opening: the output never goes in place into what was not
// looked at. The C library's open is replaced in this program by one that
// can change the name just before it opens, which no other test could time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "io.h"
#include "output_file.h"
#include "tool_testing.h"

namespace {

// Runs once, at the next open of any name.
std::function<void()> g_before_next_open;

}  // namespace

// Every open of this program, the tool's modules' included, comes here (with
// 64-bit file offsets the header names it open64, which this definition
// then is).
extern "C" int open(const char* path, int flags, ...) {
  unsigned mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, unsigned);
    va_end(arguments);
  }
  if (g_before_next_open) {
    std::function<void()> change = std::move(g_before_next_open);
    g_before_next_open = nullptr;
    change();
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}

namespace {

using qetool::OutputFile;
using qetool_testing::read_file;
using qetool_testing::ScratchDirectory;
using qetool_testing::write_file;
using Existing = qetool::OutputFile::Existing;

// A FIFO that was at the name gives way to a regular file, or to a link to
// one elsewhere, before the name is opened. Writing in place would overwrite
// the start of that file and leave the rest; the file either gets the whole
// output, renamed into place as for any regular file, or stays as it was.
TEST(ToolOutputRace, WhatReplacesAFifoBeforeTheOpeningIsNotWrittenInPlace) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string kOld = "the file's own, longer text";
  for (bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "a link to a file" : "a file");
    const std::string name = dir / "out", victim = dir / "victim";
    write_file(victim, kOld);
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    g_before_next_open = [&] {
      ::unlink(name.c_str());
      if (through_link) {
        ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
      } else {
        ASSERT_EQ(::rename(victim.c_str(), name.c_str()), 0);
      }
    };
    {
      OutputFile file;
      const int error = file.open(name, Existing::kReplace);
      g_before_next_open = nullptr;
      if (error == 0) {
        EXPECT_FALSE(file.in_place());
        ASSERT_EQ(qetool::write_all(file.descriptor(), "output", 6), 0);
        ASSERT_EQ(file.commit(), 0);
      }
    }
    const std::string now = read_file(through_link ? victim : name);
    EXPECT_TRUE(now == kOld || now == "output") << now;
    ::unlink(name.c_str());
    ::unlink(victim.c_str());
    EXPECT_EQ(dir.names(), std::set<std::string>{});
  }
}

// The same for a regular file that only a link under /proc leads to, which
// is opened in place and emptied: no other file is emptied in its stead,
// even by an output that is dropped before anything is written.
TEST(ToolOutputRace, OnlyTheFileLookedAtIsEmptiedInPlace) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  write_file(dir / "looked_at", "old");
  const int fd = ::open((dir / "looked_at").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::unlink((dir / "looked_at").c_str()), 0);  // reached only through /proc now
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (::access(name.c_str(), F_OK) != 0) GTEST_SKIP() << "no " << name;
  write_file(dir / "other", "kept");
  const int other = ::open((dir / "other").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  // The descriptor is made to lead to another file before the opening.
  g_before_next_open = [&] { ASSERT_EQ(::dup2(other, fd), fd); };
  {
    OutputFile file;
    file.open(name, Existing::kReplace);
    g_before_next_open = nullptr;
  }
  ::close(fd);
  ::close(other);
  EXPECT_EQ(read_file(dir / "other"), "kept");
  EXPECT_EQ(dir.names(), std::set<std::string>{"other"});
}

}  // namespace
