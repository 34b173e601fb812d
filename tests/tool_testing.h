// Helpers for the tests of the tool's modules: a scratch directory, and a
// subcommand run in the test's own process with its output captured.
#ifndef QEUTIL_TESTS_TOOL_TESTING_H
#define QEUTIL_TESTS_TOOL_TESTING_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace qetool_testing {

// A fresh directory for one test, removed with what is in it at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = testing::TempDir() + "qeutil_tool.XXXXXX";
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~ScratchDirectory() {
    for (const std::string& name : names()) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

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

inline std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct CommandResult {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the subcommand `name` through `run` with the words `words`, as main
// would, and returns its exit status and what it printed.
inline CommandResult run_command(int (*run)(qetool::Context&), const char* name,
                                 std::initializer_list<std::string> words) {
  std::vector<std::string> storage(words);
  std::vector<char*> argv;
  for (std::string& word : storage) argv.push_back(word.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  qetool::Context context(name, argv);
  int status = run(context);
  std::fflush(stdout);
  CommandResult result{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return result;
}

}  // namespace qetool_testing

#endif  // QEUTIL_TESTS_TOOL_TESTING_H
