// Running the peers with their processor-specific code switched off.
//
// qeutil has no processor-specific code, so the like-for-like peers are OpenSSL
// and nettle without their SIMD, AES-NI and SHA-extension paths. Both read that
// choice from the environment when they start, so a benchmark program starts a
// child copy of itself with the masking variables and reads back what it prints.
#ifndef QEUTIL_BENCH_MASKED_PEERS_H
#define QEUTIL_BENCH_MASKED_PEERS_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qe::bench {

// The child is started with this as its only argument.
constexpr const char* kMaskedChildFlag = "--masked-peers";

// The strongest masks: OpenSSL without any capability of the second CPUID word
// or the extended features (a weaker mask leaves SSSE3 code on), nettle without
// its run-time choice of code.
constexpr const char* kMaskedEnvironment[] = {"OPENSSL_ia32cap=~0xFFFFFFFF00000000:0",
                                              "NETTLE_FAT_OVERRIDE=none"};

inline bool is_masked_child(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], kMaskedChildFlag) == 0;
}

// Runs a copy of this program with kMaskedChildFlag in the masked environment
// (the rest of the environment as it is) and returns its standard output, or an
// empty text when it cannot be started.
inline std::string run_masked_child(const char* self) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  std::string flag = kMaskedChildFlag, program = self;
  char* argv[] = {program.data(), flag.data(), nullptr};
  std::vector<std::string> env_strings(std::begin(kMaskedEnvironment), std::end(kMaskedEnvironment));
  for (char** e = environ; *e; e++) {
    if (std::strncmp(*e, "OPENSSL_ia32cap=", 16) != 0 && std::strncmp(*e, "NETTLE_FAT_OVERRIDE=", 20) != 0) {
      env_strings.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t child;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t got;
  while (spawned == 0 && (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(child, &status, 0);
  return output;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace qe::bench

#endif  // QEUTIL_BENCH_MASKED_PEERS_H
