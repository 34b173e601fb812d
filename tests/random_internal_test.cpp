// The system seed through its internal entry point, which takes the device
// paths: unreachable devices, short files, pipes that deliver bytes piecemeal
// and, on POSIX systems, reads interrupted by signals.
#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/os.h"
#include "internal/random_seed.h"

namespace {

using qe::internal::seed_from_devices;

constexpr const char* kMissing = "/nonexistent-qeutil-device/random";
constexpr const char* kAlsoMissing = "/nonexistent-qeutil-device/urandom";
#ifdef _WIN32
constexpr const char* kEmptyDevice = "NUL";
#else
constexpr const char* kEmptyDevice = "/dev/null";
#endif

class SeedDevices : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() / ("qeutil-seed-" + std::to_string(entropy()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string file_with(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good());
    return path.string();
  }

#ifndef _WIN32
  std::string fifo(const std::string& name) {
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }
#endif

 private:
  std::filesystem::path dir_;
};

std::uint32_t native(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t v;
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

TEST_F(SeedDevices, TheFirstDeviceThatOpensGivesItsFirstFourBytes) {
  const std::vector<std::uint8_t> first = {0x01, 0x02, 0x03, 0x04, 0x05}, second = {0xAA, 0xBB, 0xCC, 0xDD};
  const std::string a = file_with("a", first), b = file_with("b", second);
  EXPECT_EQ(seed_from_devices(a.c_str(), b.c_str()), native(first));
  EXPECT_EQ(seed_from_devices(kMissing, b.c_str()), native(second));
}

// Unreachable devices and reads of fewer than 4 bytes fall back to a value
// that changes from call to call: never a constant, never the partial bytes.
TEST_F(SeedDevices, WithoutFourBytesTheValueStillChanges) {
  const std::string short_file = file_with("short", {0x11, 0x22});
  const std::pair<std::string, std::string> devices[] = {
      {kMissing, kAlsoMissing}, {kEmptyDevice, kAlsoMissing}, {short_file, kAlsoMissing}};
  for (const auto& [first, second] : devices) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 100; i++) seen.insert(seed_from_devices(first.c_str(), second.c_str()));
    EXPECT_EQ(seen.size(), 100u) << first;
  }
}

#ifdef _WIN32
// The system's generator, the seed's source here, answers and fills the whole
// buffer; a call that failed would leave the seed to the weaker fallback.
TEST(SeedGenerator, FillsTheWholeBuffer) {
  std::uint8_t first[64] = {}, second[64] = {};
  ASSERT_TRUE(qe::internal::os::generator_bytes(first, sizeof first));
  ASSERT_TRUE(qe::internal::os::generator_bytes(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  for (const std::uint8_t* bytes : {first, second}) {
    for (std::size_t quarter = 0; quarter < 4; quarter++) {
      const std::uint8_t* q = bytes + 16 * quarter;
      EXPECT_TRUE(std::any_of(q, q + 16, [](std::uint8_t b) { return b != 0; })) << "quarter " << quarter;
    }
  }
}

// A child is this program started again, which prints its fallback seed
// before the tests would run.
constexpr const char* kPrintSeedVariable = "QE_TEST_PRINT_FALLBACK_SEED";
[[maybe_unused]] const bool kPrintsSeedForParent = [] {
  if (!std::getenv(kPrintSeedVariable)) return false;
  std::printf("%u\n", static_cast<unsigned>(qe::internal::fallback_seed()));
  std::exit(0);
}();

TEST(SeedFallback, DiffersBetweenProcesses) {
  constexpr int kChildren = 4;
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  ASSERT_TRUE(length > 0 && length < sizeof self);
  ASSERT_EQ(_putenv((std::string(kPrintSeedVariable) + "=1").c_str()), 0);
  std::string command = "\"";
  command.append(self, length);
  command += '"';
  std::set<std::uint32_t> seen = {qe::internal::fallback_seed()};
  for (int i = 0; i < kChildren; i++) {
    std::FILE* child = _popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    unsigned v = 0;
    EXPECT_EQ(std::fscanf(child, "%u", &v), 1);
    EXPECT_EQ(_pclose(child), 0);
    seen.insert(v);
  }
  _putenv((std::string(kPrintSeedVariable) + "=").c_str());
  EXPECT_EQ(seen.size(), kChildren + 1u);
}

// A named pipe hands over the bytes as they are written, in three writes.
TEST_F(SeedDevices, ReadsUntilFourBytesArriveThroughAPipe) {
  const std::string path = "\\\\.\\pipe\\qeutil-seed-" + std::to_string(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 16, 16, 0,
                                       nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const std::vector<std::uint8_t> bytes = {0x9A, 0x01, 0x7C, 0xE3};
  std::thread feeder([&] {
    if (!ConnectNamedPipe(pipe, nullptr)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    }
    for (const auto& [from, count] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{3, 1}}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(pipe, bytes.data() + from, static_cast<DWORD>(count), &written, nullptr));
      EXPECT_EQ(written, static_cast<DWORD>(count));
    }
    FlushFileBuffers(pipe);
  });
  const std::uint32_t seed = seed_from_devices(path.c_str(), kMissing);
  feeder.join();
  CloseHandle(pipe);
  EXPECT_EQ(seed, native(bytes));
}

#else

TEST(SeedFallback, DiffersBetweenProcesses) {
  constexpr int kChildren = 4;
  std::set<std::uint32_t> seen = {qe::internal::fallback_seed()};
  for (int i = 0; i < kChildren; i++) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child starts with the parent's call count.
      const std::uint32_t v = qe::internal::fallback_seed();
      _exit(write(fds[1], &v, sizeof v) == sizeof v ? 0 : 1);
    }
    close(fds[1]);
    std::uint32_t v = 0;
    EXPECT_EQ(read(fds[0], &v, sizeof v), static_cast<ssize_t>(sizeof v));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), kChildren + 1u);
}

std::atomic<int> signals_seen{0};
void count_signal(int) { signals_seen++; }

// A pipe hands over the bytes as they are written; signals without
// SA_RESTART interrupt the blocked reads in between.
TEST_F(SeedDevices, ReadsUntilFourBytesArriveThroughInterruptions) {
  const std::string path = fifo("pipe");
  // Holding a write end open keeps the reader's open from blocking and its
  // reads from seeing an end of file.
  const int writer = open(path.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  struct sigaction action = {}, previous = {};
  action.sa_handler = count_signal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  signals_seen = 0;

  const std::vector<std::uint8_t> bytes = {0x9A, 0x01, 0x7C, 0xE3};
  const pthread_t reader = pthread_self();
  std::thread feeder([&] {
    const auto interrupt_for_a_while = [&] {
      for (int i = 0; i < 10; i++) {
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    };
    interrupt_for_a_while();
    EXPECT_EQ(write(writer, bytes.data(), 1), 1);
    interrupt_for_a_while();
    EXPECT_EQ(write(writer, bytes.data() + 1, 2), 2);
    interrupt_for_a_while();
    EXPECT_EQ(write(writer, bytes.data() + 3, 1), 1);
  });
  const std::uint32_t seed = seed_from_devices(path.c_str(), kMissing);
  feeder.join();
  sigaction(SIGUSR1, &previous, nullptr);
  close(writer);
  EXPECT_EQ(seed, native(bytes));
  EXPECT_GT(signals_seen.load(), 0);
}

#endif

}  // namespace
