// The tool's output file: nothing under the final name before commit, nothing
// left behind without it, an existing file kept unless replacing is asked
// for, the permission bits of an ordinary new file, names of any length, and
// no temporary file left when a signal ends the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "io.h"
#include "tool_testing.h"

namespace {

using qetool::AtomicFile;
using qetool_testing::read_file;
using qetool_testing::ScratchDirectory;

// An ASSERT_ macro returns from the enclosing function, so this has to be void; a failed write
// ends only the helper, and the calling test runs on.
void write_text(int fd, const std::string& text) {
  ASSERT_EQ(qetool::write_all(fd, text.data(), text.size()), 0);
}

unsigned permission_bits(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Drops the file type bits that st_mode also carries: 0100644 becomes 0644. If stat fails, the
  // zeroed struct makes the result 0.
  return info.st_mode & 07777;
}

TEST(ToolOutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  {
    // The inner scope destroys the object before the directory is listed again, so the check below
    // also covers what the destructor leaves.
    AtomicFile file;
    ASSERT_EQ(file.create(dir / "out"), 0);
    write_text(file.descriptor(), "complete");
    std::set<std::string> during = dir.names();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_NE(*during.begin(), "out");
    ASSERT_EQ(file.commit(false), 0);
  }
  EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
  EXPECT_EQ(read_file(dir / "out"), "complete");
  {
    // No commit here: leaving the scope is what has to remove the half-written file.
    AtomicFile dropped;
    ASSERT_EQ(dropped.create(dir / "partial"), 0);
    write_text(dropped.descriptor(), "half");
  }
  EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
}

TEST(ToolOutputFile, KeepsAFileThatAppearedWhileWritingUnlessReplacing) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    AtomicFile file;
    ASSERT_EQ(file.create(dir / "out"), 0);
    write_text(file.descriptor(), "new");
    // The temporary stream closes at the end of this statement, so its text is on disk before
    // commit runs. Creating the file after create() makes commit the step that meets it.
    std::ofstream(dir / "out") << "there first";
    EXPECT_EQ(file.commit(replace), replace ? 0 : EEXIST);
    EXPECT_EQ(read_file(dir / "out"), replace ? "new" : "there first");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
    ::unlink((dir / "out").c_str());
  }
}

TEST(ToolOutputFile, PermissionBitsAreThoseOfANewFileOrTheOnesSet) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  // Rows with mode 0 expect 0666 & ~umask, for example 0666 & ~027 = 0640. Umask 077 with mode
  // 0755 expects 0755: a mode that was set is not cut by the umask.
  struct Case {
    mode_t umask;
    unsigned mode;  // 0: none set
    unsigned expected;
  } cases[] = {{022, 0, 0644}, {027, 0, 0640}, {077, 0, 0600}, {077, 0755, 0755}, {022, 0600, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << ", mode " << c.mode);
    mode_t saved = ::umask(c.umask);
    AtomicFile file;
    ASSERT_EQ(file.create(dir / "out"), 0);
    file.set_metadata(c.mode, -1);
    ASSERT_EQ(file.commit(true), 0);
    ::umask(saved);
    EXPECT_EQ(permission_bits(dir / "out"), c.expected);
  }
}

TEST(ToolOutputFile, TakesTheLongestNameAFileMayHave) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  // Where names are limited to 255 bytes, a temporary name made by lengthening this one would be
  // refused.
  std::string name(255, 'n');
  AtomicFile file;
  ASSERT_EQ(file.create(dir / name), 0);
  write_text(file.descriptor(), "long");
  ASSERT_EQ(file.commit(false), 0);
  EXPECT_EQ(dir.names(), std::set<std::string>{name});
}

TEST(ToolOutputFile, ASignalRemovesEveryPendingTemporaryFile) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // The signal has to end a process, so a child takes it and the parent inspects the directory
    // afterwards.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Several outputs at once, as for the components of a frame, one of
      // them already in place and one dropped again.
      std::array<AtomicFile, 4> files;
      for (std::size_t i = 0; i < files.size(); ++i) {
        // _exit skips destructors and exit handlers, so the child cannot remove the parent's
        // scratch directory; each code tells which step failed.
        if (files[i].create(dir / ("out" + std::to_string(i))) != 0) ::_exit(2);
      }
      if (files[0].commit(true) != 0) ::_exit(3);
      // Files 2 and 3 are now the ones still pending when the signal arrives.
      files[1].discard();
      ::raise(signal_number);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the signal itself; exit status 4 would mean that raise returned.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(dir.names(), std::set<std::string>{"out0"});
    ::unlink((dir / "out0").c_str());
  }
}

}  // namespace
