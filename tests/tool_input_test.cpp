// The tool's input: a regular file of a few windows, from its start or from
// where standard input stands, reaches the consumer whole and in order
// whether it is mapped or read, and the position is left at its end; a file
// that grows is read to its new end, and one that shrinks while it is
// mapped ends the process with a message instead of a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "io.h"
#include "tool_testing.h"

namespace {

using qetool::Input;
using qetool_testing::ScratchDirectory;
using qetool_testing::write_file;

std::string random_bytes(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Consumed {
  std::string bytes;
  std::size_t largest_piece = 0;
  int mappings = 0;  // calls of before_mapping
  int error = 0;
};

Consumed consume_all(Input& input, std::size_t stop_after = static_cast<std::size_t>(-1)) {
  Consumed consumed;
  std::vector<std::uint8_t> buffer(4096);
  consumed.error = input.read_all(
      "test", buffer,
      [&](const std::uint8_t* data, std::size_t size) {
        consumed.bytes.append(reinterpret_cast<const char*>(data), size);
        consumed.largest_piece = std::max(consumed.largest_piece, size);
        return consumed.bytes.size() < stop_after;
      },
      [&] { ++consumed.mappings; });
  return consumed;
}

TEST(ToolInput, EveryByteArrivesInOrderMappedOrRead) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::size_t window = qetool::kMapWindow;
  struct Case {
    std::size_t size;
    std::size_t start;  // where the descriptor stands when reading begins
    bool mapped;
  } cases[] = {
      {1000, 0, false},
      {qetool::kMapAtLeast - 1, 0, false},
      {qetool::kMapAtLeast, 0, true},
      {2 * window + 12345, 0, true},
      {2 * window + 12345, 7777, true},                   // not on a page
      {window + 5, window - 3, false},                    // too little left to map
      {window + qetool::kMapAtLeast, window - 1, true},   // a window of 1 byte first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes from " << c.start);
    const std::string bytes = random_bytes(c.size);
    write_file(dir / "in", bytes);
    Input input;
    ASSERT_EQ(input.open(dir / "in"), 0);
    ASSERT_EQ(::lseek(input.descriptor(), static_cast<off_t>(c.start), SEEK_SET), static_cast<off_t>(c.start));
    Consumed consumed = consume_all(input);
    EXPECT_EQ(consumed.error, 0);
    EXPECT_EQ(consumed.mappings, c.mapped ? 1 : 0);
    EXPECT_TRUE(consumed.bytes == bytes.substr(c.start));
    EXPECT_LE(consumed.largest_piece, c.mapped ? window : 4096);
    EXPECT_EQ(::lseek(input.descriptor(), 0, SEEK_CUR), static_cast<off_t>(c.size));
  }
}

TEST(ToolInput, StopsWhereTheConsumerStops) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string bytes = random_bytes(2 * qetool::kMapWindow + 99);
  write_file(dir / "in", bytes);
  Input input;
  ASSERT_EQ(input.open(dir / "in"), 0);
  Consumed consumed = consume_all(input, 1);
  EXPECT_EQ(consumed.bytes.size(), qetool::kMapWindow);
  EXPECT_EQ(::lseek(input.descriptor(), 0, SEEK_CUR), static_cast<off_t>(qetool::kMapWindow));
}

TEST(ToolInput, AFileThatGrowsIsReadToItsNewEnd) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string first = random_bytes(3 * qetool::kMapAtLeast), more = "appended after it was opened";
  write_file(dir / "in", first);
  Input input;
  ASSERT_EQ(input.open(dir / "in"), 0);
  int append = ::open((dir / "in").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(append, 0);
  ASSERT_EQ(::write(append, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(append);
  Consumed consumed = consume_all(input);
  EXPECT_EQ(consumed.mappings, 1);
  EXPECT_TRUE(consumed.bytes == first + more);
}

TEST(ToolInput, AFileThatShrinksWhileMappedEndsTheProcessWithAMessage) {
#if defined(QE_TEST_UNDER_EMULATOR) && defined(__s390x__)
  // The kernel gives the page of the faulting access; qemu-user's s390x
  // emulation passes on an address that is none of the mapping's.
  GTEST_SKIP() << "the emulator reports a bus error at another address than the one that faulted";
#endif
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  write_file(dir / "in", random_bytes(2 * qetool::kMapWindow));
  int messages[2];
  ASSERT_EQ(::pipe(messages), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(messages[1], STDERR_FILENO);
    Input input;
    if (input.open(dir / "in") != 0) ::_exit(2);
    std::vector<std::uint8_t> buffer(4096);
    volatile std::uint8_t sink = 0;
    input.read_all(
        "sha256sum", buffer,
        [&](const std::uint8_t* data, std::size_t size) {
          if (::truncate((dir / "in").c_str(), 0) != 0) ::_exit(3);
          sink = data[size - 1];  // beyond the end of the file now
          ::_exit(4);
          return true;
        },
        [] {});
    ::_exit(5);
  }
  ::close(messages[1]);
  std::string message;
  char piece[256];
  for (ssize_t n; (n = ::read(messages[0], piece, sizeof piece)) > 0;) message.append(piece, static_cast<std::size_t>(n));
  ::close(messages[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, "qeutil: sha256sum: " + (dir / "in") + ": the file shrank while it was read\n");
}

// A bus error that another process sends while a file is mapped is no
// fault of the mapping: it ends the process as it always would.
TEST(ToolInput, ABusErrorSentWhileMappedEndsTheProcessAsItWould) {
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  write_file(dir / "in", random_bytes(2 * qetool::kMapAtLeast));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit no_core {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    Input input;
    if (input.open(dir / "in") != 0) ::_exit(2);
    std::vector<std::uint8_t> buffer(4096);
    input.read_all(
        "sha256sum", buffer,
        [](const std::uint8_t*, std::size_t) {
          ::kill(::getpid(), SIGBUS);
          ::_exit(3);
          return true;
        },
        [] {});
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
}

}  // namespace
