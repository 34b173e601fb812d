// Running the peers with their processor-specific code switched off.
//
// qeutil's portable code is measured against OpenSSL and nettle without their
// SIMD, AES-NI and SHA-extension paths, and a build with qeutil's own
// processor-specific paths against the peers with theirs. The peers read that
// choice from the environment when they start, so a benchmark program starts a
// child copy of itself with the masking variables (and qeutil's paths switched
// off) and reads back what it prints.
#ifndef QEUTIL_BENCH_MASKED_PEERS_H
#define QEUTIL_BENCH_MASKED_PEERS_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "own_paths.h"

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

// The masked child measures the library's portable code beside the masked
// peers; the parent, with the library's processor-specific paths (in a build
// that has them), beside the unmasked ones.
inline void start_masked_child() { allow_own_paths(false); }

// The titles of the two halves of the comparison table.
inline const char* masked_title(const char* peers_masked) {
  return kHasOwnPaths ? "qeutil portable, peers masked" : peers_masked;
}
inline const char* unmasked_title() { return kHasOwnPaths ? "qeutil paths, peers unmasked" : "peers unmasked"; }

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

// --- the side-by-side comparison ----------------------------------------------------
//
// The three implementations run in turn, round after round, and the figures
// are medians: the ratio is the median of the per-round ratios, which holds
// steady on a shared machine where load comes and goes within seconds.

// qeutil's and the two peers' speeds on one case.
struct Comparison {
  double qeutil, openssl, nettle;  // MB/s (10^6 bytes), medians over the rounds
  double ratio;                    // median of qeutil's speed over the faster peer's, per round
};

// Compares qeutil (0), OpenSSL (1) and nettle (2) on `bytes` bytes over
// `rounds` rounds; seconds(i) runs implementation i once and returns its time.
template <typename Seconds>
Comparison compare_side_by_side(Seconds seconds, std::size_t bytes, int rounds) {
  std::vector<double> times[3], ratios;
  for (int round = 0; round < rounds; round++) {
    double t[3];
    for (int k = 0; k < 3; k++) {  // the order rotates so that no one always runs first
      const int i = (round + k) % 3;
      t[i] = seconds(i);
      times[i].push_back(t[i]);
    }
    ratios.push_back(std::min(t[1], t[2]) / t[0]);
  }
  const auto rate = [&](int i) { return static_cast<double>(bytes) / median(times[i]) / 1e6; };
  return {rate(0), rate(1), rate(2), median(ratios)};
}

// A timed sample covers at least this much data, so that short buffers are
// timed over many calls rather than against the clock's resolution.
constexpr std::size_t kBytesPerSample = 64 << 10;

inline std::size_t calls_per_sample(std::size_t size) { return std::max<std::size_t>(1, kBytesPerSample / size); }

// The time of one call of `call()` on `size` bytes, from a sample of calls.
template <typename Call>
double seconds_per_call(Call call, std::size_t size) {
  const std::size_t calls = calls_per_sample(size);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < calls; i++) call();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(calls);
}

// compare_side_by_side over samples of calls, for about a quarter of a second
// per case (7 to 20000 rounds); call(i) runs implementation i once on `bytes`.
template <typename Call>
Comparison compare_in_samples(Call call, std::size_t bytes) {
  const auto seconds = [&](int i) { return seconds_per_call([&] { call(i); }, bytes); };
  double first_round = 0;
  for (int i = 0; i < 3; i++) first_round += seconds(i) * static_cast<double>(calls_per_sample(bytes));
  const int rounds = std::clamp(static_cast<int>(0.25 / first_round), 7, 20000);
  return compare_side_by_side(seconds, bytes, rounds);
}

// The child prints one line per case, which the parent reads back in order.
inline void print_for_parent(const char* name, std::int64_t size, const Comparison& c) {
  std::printf("compared %s %lld %f %f %f %f\n", name, static_cast<long long>(size), c.qeutil, c.openssl, c.nettle,
              c.ratio);
  std::fflush(stdout);
}

inline std::vector<Comparison> read_from_child(const std::string& output) {
  std::vector<Comparison> result;
  std::size_t at = 0;
  while ((at = output.find("compared ", at)) != std::string::npos) {
    char name[32];
    long long size;
    Comparison c;
    if (std::sscanf(output.c_str() + at, "compared %31s %lld %lf %lf %lf %lf", name, &size, &c.qeutil, &c.openssl,
                    &c.nettle, &c.ratio) == 6) {
      result.push_back(c);
    }
    at++;
  }
  return result;
}

// Prints both comparisons as one table, a row for each (name, size) case in
// the order they were compared.
inline void print_comparison_table(const char* what, const char* masked_heading, int name_width,
                                   const std::vector<std::pair<std::string, std::int64_t>>& cases,
                                   const std::vector<Comparison>& masked, const std::vector<Comparison>& unmasked) {
  std::printf("\nMB/s (10^6 bytes), medians; ratio = qeutil / the faster peer, median of the rounds, "
              "above 1 means qeutil is faster\n");
  std::printf("%-*s %7s | %-33s | %-33s\n", name_width, "", "", masked_title(masked_heading), unmasked_title());
  std::printf("%-*s %7s | %7s %7s %7s %7s | %7s %7s %7s %7s\n", name_width, what, "size", "qeutil", "openssl",
              "nettle", "ratio", "qeutil", "openssl", "nettle", "ratio");
  const Comparison none{0, 0, 0, 0};
  for (std::size_t row = 0; row < cases.size(); row++) {
    const Comparison& m = row < masked.size() ? masked[row] : none;
    const Comparison& u = row < unmasked.size() ? unmasked[row] : none;
    const std::int64_t size = cases[row].second;
    const std::string label = size >= (1 << 20)   ? std::to_string(size >> 20) + " MiB"
                              : size >= (1 << 10) ? std::to_string(size >> 10) + " KiB"
                                                  : std::to_string(size) + " B";
    std::printf("%-*s %7s | %7.0f %7.0f %7.0f %7.2f | %7.0f %7.0f %7.0f %7.2f\n", name_width,
                cases[row].first.c_str(), label.c_str(), m.qeutil, m.openssl, m.nettle, m.ratio, u.qeutil, u.openssl,
                u.nettle, u.ratio);
  }
}

}  // namespace qe::bench

#endif  // QEUTIL_BENCH_MASKED_PEERS_H
