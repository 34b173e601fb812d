// The tool's output file: nothing under the final name before commit, nothing
// left behind without it, an existing file kept unless replacing is asked
// for, the permission bits of an ordinary new file or of the file replaced,
// names of any length, no temporary file left when a signal ends the
// process; and what is at the name decides how it is written: a link is
// followed and stays, a FIFO or a device is written in place and stays what
// it is, a directory is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "io.h"
#include "output_file.h"
#include "tool_testing.h"

namespace {

using qetool::OutputFile;
using qetool_testing::read_file;
using qetool_testing::ScratchDirectory;
using qetool_testing::write_file;
using Existing = qetool::OutputFile::Existing;

// An ASSERT_ macro returns from the enclosing function, so this has to be void; a failed write
// ends only the helper, and the calling test runs on.
void write_text(int fd, const std::string& text) {
  ASSERT_EQ(qetool::write_all(fd, text.data(), text.size()), 0);
}

struct stat status_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

unsigned permission_bits(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Drops the file type bits that st_mode also carries: 0100644 becomes 0644. If stat fails, the
  // zeroed struct makes the result 0.
  return info.st_mode & 07777;
}

std::string link_text(const std::string& path) {
  char text[4096];
  ssize_t n = ::readlink(path.c_str(), text, sizeof text);
  return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

TEST(ToolOutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  {
    OutputFile file;
    ASSERT_EQ(file.open(dir / "out", Existing::kRefuse), 0);
    EXPECT_FALSE(file.in_place());
    write_text(file.descriptor(), "complete");
    std::set<std::string> during = dir.names();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_NE(*during.begin(), "out");
    ASSERT_EQ(file.commit(), 0);
  }
  EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
  EXPECT_EQ(read_file(dir / "out"), "complete");
  {
    OutputFile dropped;
    ASSERT_EQ(dropped.open(dir / "partial", Existing::kReplace), 0);
    write_text(dropped.descriptor(), "half");
  }
  EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
}

TEST(ToolOutputFile, KeepsAFileThatAppearedWhileWritingUnlessReplacing) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  for (Existing existing : {Existing::kRefuse, Existing::kReplace}) {
    const bool replace = existing == Existing::kReplace;
    SCOPED_TRACE(replace ? "replace" : "keep");
    OutputFile file;
    ASSERT_EQ(file.open(dir / "out", existing), 0);
    write_text(file.descriptor(), "new");
    std::ofstream(dir / "out") << "there first";
    EXPECT_EQ(file.commit(), replace ? 0 : EEXIST);
    EXPECT_EQ(read_file(dir / "out"), replace ? "new" : "there first");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
    ::unlink((dir / "out").c_str());
  }
}

TEST(ToolOutputFile, PermissionBitsAreThoseOfTheFileReplacedOrOfANewFileOrTheOnesSet) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  struct Case {
    mode_t umask;
    unsigned existing;  // 0: no file there before
    unsigned mode;      // 0: none set
    unsigned expected;
  } cases[] = {{022, 0, 0, 0644},    {027, 0, 0, 0640},    {077, 0, 0, 0600},   {077, 0, 0755, 0755},
               {022, 0, 0600, 0600}, {022, 0640, 0, 0640}, {077, 0604, 0, 0604}, {022, 0640, 0700, 0700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << ", existing " << c.existing << ", mode "
                                    << c.mode);
    if (c.existing != 0) {
      write_file(dir / "out", "old");
      ASSERT_EQ(::chmod((dir / "out").c_str(), c.existing), 0);
    }
    mode_t saved = ::umask(c.umask);
    OutputFile file;
    ASSERT_EQ(file.open(dir / "out", Existing::kReplace), 0);
    file.set_metadata(c.mode, -1);
    ASSERT_EQ(file.commit(), 0);
    ::umask(saved);
    EXPECT_EQ(permission_bits(dir / "out"), c.expected);
    ::unlink((dir / "out").c_str());
  }
}

TEST(ToolOutputFile, TakesTheLongestNameAFileMayHave) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  std::string name(255, 'n');
  OutputFile file;
  ASSERT_EQ(file.open(dir / name, Existing::kRefuse), 0);
  write_text(file.descriptor(), "long");
  ASSERT_EQ(file.commit(), 0);
  EXPECT_EQ(dir.names(), std::set<std::string>{name});
}

TEST(ToolOutputFile, ASignalRemovesEveryPendingTemporaryFile) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  // Those that end a process by default and that a user, a terminal, a
  // timeout or a resource limit sends.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ}) {
    SCOPED_TRACE(signal_number);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit no_core {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      // Several outputs at once, as for the components of a frame, one of
      // them already in place and one dropped again.
      std::array<OutputFile, 4> files;
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].open(dir / ("out" + std::to_string(i)), Existing::kReplace) != 0) ::_exit(2);
      }
      if (files[0].commit() != 0) ::_exit(3);
      files[1].discard();
      ::raise(signal_number);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(dir.names(), std::set<std::string>{"out0"});
    ::unlink((dir / "out0").c_str());
  }
}

// A signal ignored when the process started (nohup, a background job of a
// script) stays ignored: the output is completed all the same.
TEST(ToolOutputFile, ASignalIgnoredFromTheStartStaysIgnored) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    OutputFile file;
    if (file.open(dir / "out", Existing::kReplace) != 0) ::_exit(2);
    ::raise(SIGHUP);
    ::raise(SIGINT);
    if (qetool::write_all(file.descriptor(), "output", 6) != 0 || file.commit() != 0) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(dir / "out"), "output");
}

// What appears at the name while the output is written, and is not a
// regular file, stays: the output is not renamed over it, and its temporary
// file goes.
TEST(ToolOutputFile, WhatAppearsAtTheNameWhileWritingIsNotReplacedUnlessARegularFile) {
  ScratchDirectory dir, elsewhere;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_FALSE(elsewhere.path().empty());
  write_file(elsewhere / "file", "kept");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    mode_t type;
  } cases[] = {
      {"a FIFO", [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, S_IFIFO},
      {"a link", [&](const std::string& name) { ASSERT_EQ(::symlink((elsewhere / "file").c_str(), name.c_str()), 0); },
       S_IFLNK},
      {"a directory", [](const std::string& name) { ASSERT_EQ(::mkdir(name.c_str(), 0700), 0); }, S_IFDIR},
  };
  for (const std::string& before : {std::string(), std::string("regular")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (before.empty() ? " where there was nothing" : " for a file"));
      const std::string name = dir / "out";
      if (!before.empty()) write_file(name, before);
      OutputFile file;
      ASSERT_EQ(file.open(name, Existing::kReplace), 0);
      write_text(file.descriptor(), "output");
      ::unlink(name.c_str());
      c.make(name);
      EXPECT_NE(file.commit(), 0);
      EXPECT_EQ(status_of(name).st_mode & S_IFMT, c.type);
      EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
      if (c.type == S_IFDIR) {
        ::rmdir(name.c_str());
      } else {
        ::unlink(name.c_str());
      }
    }
  }
  EXPECT_EQ(read_file(elsewhere / "file"), "kept");
}

// Writes "output" through an OutputFile opened on `name` and commits it.
void write_output(const std::string& name, Existing existing = Existing::kReplace) {
  OutputFile file;
  ASSERT_EQ(file.open(name, existing), 0) << name;
  file.set_metadata(0700, 1000000000);  // for a renamed file only
  write_text(file.descriptor(), "output");
  ASSERT_EQ(file.commit(), 0) << name;
}

TEST(ToolOutputFile, ALinkIsFollowedToTheFileItNamesAndStays) {
  ScratchDirectory dir, elsewhere;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_FALSE(elsewhere.path().empty());
  write_file(elsewhere / "target", "old");
  ASSERT_EQ(::chmod((elsewhere / "target").c_str(), 0640), 0);
  // A relative link to a link to the file, and a link to nothing yet.
  ASSERT_EQ(::symlink((elsewhere / "target").c_str(), (elsewhere / "hop").c_str()), 0);
  const std::string relative = "../" + elsewhere.path().substr(elsewhere.path().rfind('/') + 1) + "/hop";
  ASSERT_EQ(::symlink(relative.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("absent", (dir / "dangling").c_str()), 0);

  OutputFile file;
  ASSERT_EQ(file.open(dir / "link", Existing::kReplace), 0);
  EXPECT_FALSE(file.in_place());
  write_text(file.descriptor(), "output");
  ASSERT_EQ(file.commit(), 0);
  EXPECT_EQ(link_text(dir / "link"), relative);
  EXPECT_EQ(link_text(elsewhere / "hop"), elsewhere / "target");
  EXPECT_EQ(read_file(elsewhere / "target"), "output");
  EXPECT_EQ(permission_bits(elsewhere / "target"), 0640u);  // the file's own, none being set

  write_output(dir / "dangling");
  EXPECT_EQ(link_text(dir / "dangling"), "absent");
  EXPECT_EQ(read_file(dir / "absent"), "output");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"absent", "dangling", "link"}));
  EXPECT_EQ(elsewhere.names(), (std::set<std::string>{"hop", "target"}));
}

// A FIFO or a device is written in place: it gets the whole output, stays
// what it was, and keeps its mode; no temporary file appears beside it.
TEST(ToolOutputFile, AFifoIsWrittenInPlaceAndStaysAFifo) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0620), 0);
  ASSERT_EQ(::chmod((dir / "fifo").c_str(), 0620), 0);  // whatever the umask
  std::string received;
  std::thread reader([&] { received = read_file(dir / "fifo"); });
  {
    OutputFile file;
    ASSERT_EQ(file.open(dir / "fifo", Existing::kReplace), 0);
    EXPECT_TRUE(file.in_place());
    file.set_metadata(0700, 1000000000);
    write_text(file.descriptor(), "output");
    EXPECT_EQ(dir.names(), std::set<std::string>{"fifo"});
    EXPECT_EQ(file.commit(), 0);
  }
  reader.join();
  EXPECT_EQ(received, "output");
  struct stat info = status_of(dir / "fifo");
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0620u);
  EXPECT_EQ(dir.names(), std::set<std::string>{"fifo"});
}

TEST(ToolOutputFile, ADeviceIsWrittenInPlaceAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
  ASSERT_EQ(::chmod((dir / "null").c_str(), 0666), 0);
  write_output(dir / "null");
  struct stat info = status_of(dir / "null");
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(dir.names(), std::set<std::string>{"null"});
}

// A pipe reached through a link under /proc, as /dev/stdout reaches one, is
// written in place: such links name no path to what they lead to.
TEST(ToolOutputFile, APipeBehindALinkUnderProcIsWrittenInPlace) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
  if (::access(name.c_str(), F_OK) != 0) GTEST_SKIP() << "no " << name;
  write_output(name);
  ::close(pipe_ends[1]);
  char got[16];
  ssize_t n = ::read(pipe_ends[0], got, sizeof got);
  ::close(pipe_ends[0]);
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(n > 0 ? n : 0)), "output");
}

// The file standard output writes to, named as the output, is written
// through standard output: what a redirection wrote before stays, and the
// file stays the one the redirection opened.
TEST(ToolOutputFile, TheFileOfStandardOutputIsWrittenThroughIt) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string name = dir / "redirected";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::write(STDOUT_FILENO, "before ", 7) != 7) ::_exit(2);
    OutputFile file;
    if (file.open(name, Existing::kReplace) != 0 || !file.in_place()) ::_exit(3);
    if (qetool::write_all(file.descriptor(), "output", 6) != 0 || file.commit() != 0) ::_exit(4);
    if (::write(STDOUT_FILENO, " after", 6) != 6) ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(name), "before output after");
}

TEST(ToolOutputFile, RefusesADirectoryAndWithRefuseAnythingAtTheName) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  write_file(dir / "file", "kept");
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir / "to_sub").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // refused before it is opened, which would wait
  struct Case {
    const char* name;
    Existing existing;
    int error;
  } cases[] = {{"sub", Existing::kReplace, EISDIR},   {"sub", Existing::kRefuse, EISDIR},
               {"to_sub", Existing::kReplace, EISDIR}, {"file", Existing::kRefuse, EEXIST},
               {"link", Existing::kRefuse, EEXIST},    {"dangling", Existing::kRefuse, EEXIST},
               {"fifo", Existing::kRefuse, EEXIST}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile file;
    EXPECT_EQ(file.open(dir / c.name, c.existing), c.error);
    EXPECT_EQ(file.descriptor(), -1);
  }
  EXPECT_EQ(read_file(dir / "file"), "kept");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"dangling", "fifo", "file", "link", "sub", "to_sub"}));
  ::rmdir((dir / "sub").c_str());
}

}  // namespace
