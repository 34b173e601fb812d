// The tool's output file: nothing under the final name before commit, nothing
// left behind without it, an existing file kept unless replacing is asked
// for, the permission bits of an ordinary new file, and names of any length.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "io.h"

namespace {

using qetool::AtomicFile;

// A fresh directory for one test, removed with what is in it at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = testing::TempDir() + "tool_output_file.XXXXXX";
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~ScratchDirectory() {
    for (const std::string& name : names()) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  std::set<std::string> names() const {
    std::set<std::string> out;
    DIR* dir = ::opendir(path_.c_str());
    if (dir == nullptr) return out;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") out.insert(name);
    }
    ::closedir(dir);
    return out;
  }

 private:
  std::string path_;
};

void write_text(int fd, const std::string& text) {
  ASSERT_EQ(qetool::write_all(fd, text.data(), text.size()), 0);
}

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

unsigned permission_bits(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ToolOutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  {
    AtomicFile file;
    ASSERT_EQ(file.create(dir / "out"), 0);
    write_text(file.descriptor(), "complete");
    std::set<std::string> during = dir.names();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_NE(*during.begin(), "out");
    ASSERT_EQ(file.commit(false), 0);
  }
  EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
  EXPECT_EQ(read_text(dir / "out"), "complete");
  {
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
    std::ofstream(dir / "out") << "there first";
    EXPECT_EQ(file.commit(replace), replace ? 0 : EEXIST);
    EXPECT_EQ(read_text(dir / "out"), replace ? "new" : "there first");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
    ::unlink((dir / "out").c_str());
  }
}

TEST(ToolOutputFile, PermissionBitsAreThoseOfANewFileOrTheOnesSet) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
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
  std::string name(255, 'n');
  AtomicFile file;
  ASSERT_EQ(file.create(dir / name), 0);
  write_text(file.descriptor(), "long");
  ASSERT_EQ(file.commit(false), 0);
  EXPECT_EQ(dir.names(), std::set<std::string>{name});
}

}  // namespace
