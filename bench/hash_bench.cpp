// MD5, SHA-1 and SHA-256 of qeutil beside OpenSSL and nettle, on 64 KiB and
// 16 MiB messages.
//
// qeutil has no processor-specific code, so the like-for-like peers are OpenSSL
// and nettle with their SIMD and SHA-extension code switched off. Both read
// that choice from the environment when they start, so the program measures
// everything twice: here, beside the unmasked peers, and in a child copy of
// itself with the variables set, beside the masked ones. It reads the child's
// figures and prints both sets with their ratios.
#include "qeutil/md5.h"
#include "qeutil/sha.h"

#include <benchmark/benchmark.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--masked-peers";
// The strongest masks: OpenSSL without any capability of the second CPUID word
// or the extended features (a weaker mask leaves SSSE3 code on), nettle without
// its run-time choice of code.
constexpr const char* kMaskedEnvironment[] = {"OPENSSL_ia32cap=~0xFFFFFFFF00000000:0",
                                              "NETTLE_FAT_OVERRIDE=none"};

const char* const kAlgorithms[] = {"md5", "sha1", "sha256"};
const std::int64_t kSizes[] = {64 << 10, 16 << 20};

const std::uint8_t* message() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(16 << 20);
    std::mt19937_64 rng(1);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes.data();
}

// --- the hashes, behind one signature ---------------------------------------------

using HashFn = void (*)(const std::uint8_t* data, std::size_t size, std::uint8_t* digest);

void qeutil_md5(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  qe_md5_sum(digest, data, static_cast<int>(size));
}

template <int Bits>
void qeutil_sha(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  alignas(16) std::uint8_t storage[256];
  auto* ctx = reinterpret_cast<QeShaContext*>(storage);
  qe_sha_init(ctx, Bits);
  qe_sha_update(ctx, data, static_cast<unsigned int>(size));
  qe_sha_final(ctx, digest);
}

template <const EVP_MD* (*Md)()>
void openssl_hash(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  static EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int length = 0;
  EVP_DigestInit_ex(ctx, Md(), nullptr);
  EVP_DigestUpdate(ctx, data, size);
  EVP_DigestFinal_ex(ctx, digest, &length);
}

void nettle_md5(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, size, data);
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
}

void nettle_sha1(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, size, data);
  sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
}

void nettle_sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, size, data);
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
}

struct Implementation {
  const char* library;
  const char* algorithm;
  HashFn hash;
};

const Implementation kImplementations[] = {
    {"qeutil", "md5", qeutil_md5},
    {"qeutil", "sha1", qeutil_sha<160>},
    {"qeutil", "sha256", qeutil_sha<256>},
    {"openssl", "md5", openssl_hash<EVP_md5>},
    {"openssl", "sha1", openssl_hash<EVP_sha1>},
    {"openssl", "sha256", openssl_hash<EVP_sha256>},
    {"nettle", "md5", nettle_md5},
    {"nettle", "sha1", nettle_sha1},
    {"nettle", "sha256", nettle_sha256},
};

void run(benchmark::State& state, HashFn hash) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::uint8_t* data = message();
  std::uint8_t digest[64];
  for (auto _ : state) {
    hash(data, size, digest);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

std::string key(const std::string& library, const std::string& algorithm, std::int64_t size) {
  return library + "/" + algorithm + "/" + std::to_string(size);
}

// Five runs of each, interleaved at random with the others (see main), and the
// best of the five counts: on a shared machine the other load only slows down.
void register_all() {
  for (const Implementation& impl : kImplementations) {
    for (std::int64_t size : kSizes) {
      benchmark::RegisterBenchmark(key(impl.library, impl.algorithm, size).c_str(), run, impl.hash)
          ->Arg(size)
          ->MinTime(0.2)
          ->Repetitions(5)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// --- figures: this process's from a reporter, the child's from its JSON -----------

using Rates = std::map<std::string, double>;  // benchmark name without the argument -> bytes/s

// "openssl/md5/65536/min_time:0.200/repeats:5" -> "openssl/md5/65536"
std::string registered_key(const std::string& name) {
  std::size_t end = 0;
  for (int parts = 0; parts < 3 && end != std::string::npos; parts++) end = name.find('/', end + 1);
  return name.substr(0, end);
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  explicit RecordingReporter(Rates& rates) : rates_(rates) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto counter = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && counter != run.counters.end()) {
        double& best = rates_[registered_key(run.benchmark_name())];
        best = std::max(best, counter->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Rates& rates_;
};

// Reads the "name" and "bytes_per_second" pairs of Google Benchmark's JSON output.
Rates parse_json_rates(const std::string& json) {
  Rates rates;
  std::size_t at = 0;
  while ((at = json.find("\"name\": \"", at)) != std::string::npos) {
    at += 9;
    const std::string name = json.substr(at, json.find('"', at) - at);
    const auto next = json.find("\"name\": \"", at);
    const std::string record = json.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const auto rate = record.find("\"bytes_per_second\": ");
    // Aggregates (mean, median ...) are skipped; the best single run counts.
    if (record.find("\"run_type\": \"iteration\"") == std::string::npos || rate == std::string::npos) continue;
    double& best = rates[registered_key(name)];
    best = std::max(best, std::strtod(record.c_str() + rate + 20, nullptr));
  }
  return rates;
}

Rates run_masked_child(const char* self, const std::vector<std::string>& forwarded) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  std::vector<std::string> args = {self, kChildFlag, "--benchmark_format=json"};
  args.insert(args.end(), forwarded.begin(), forwarded.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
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
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string json;
  char buffer[4096];
  ssize_t got;
  while (spawned == 0 && (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    json.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(child, &status, 0);
  return parse_json_rates(json);
}

double rate(const Rates& rates, const std::string& name) {
  const auto it = rates.find(name);
  return it == rates.end() ? 0 : it->second;
}

// Each ratio compares figures of one process: qeutil beside the masked peers in
// the child, beside the unmasked ones here.
void print_comparison(const Rates& own, const Rates& masked) {
  std::printf("\nMB/s (10^6 bytes), best of 5; ratio = qeutil / the faster peer, above 1 means qeutil is faster\n");
  std::printf("%-7s %7s | %-33s | %-33s\n", "", "", "peers masked (no SIMD, no SHA-NI)", "peers unmasked");
  std::printf("%-7s %7s | %7s %7s %7s %7s | %7s %7s %7s %7s\n", "hash", "size", "qeutil", "openssl", "nettle",
              "ratio", "qeutil", "openssl", "nettle", "ratio");
  for (const char* algorithm : kAlgorithms) {
    for (std::int64_t size : kSizes) {
      const double mine = rate(own, key("qeutil", algorithm, size)) / 1e6;
      const double mine_masked = rate(masked, key("qeutil", algorithm, size)) / 1e6;
      const double masked_openssl = rate(masked, key("openssl", algorithm, size)) / 1e6;
      const double masked_nettle = rate(masked, key("nettle", algorithm, size)) / 1e6;
      const double openssl = rate(own, key("openssl", algorithm, size)) / 1e6;
      const double nettle = rate(own, key("nettle", algorithm, size)) / 1e6;
      const double best_masked = std::max(masked_openssl, masked_nettle);
      const double best = std::max(openssl, nettle);
      const std::string label = size >= (1 << 20) ? std::to_string(size >> 20) + " MiB"
                                                  : std::to_string(size >> 10) + " KiB";
      std::printf("%-7s %7s | %7.0f %7.0f %7.0f %7.2f | %7.0f %7.0f %7.0f %7.2f\n", algorithm, label.c_str(),
                  mine_masked, masked_openssl, masked_nettle, best_masked > 0 ? mine_masked / best_masked : 0,
                  mine, openssl, nettle, best > 0 ? mine / best : 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool child = argc > 1 && std::strcmp(argv[1], kChildFlag) == 0;
  // The child gets the flag first and the filter; everything else is ours.
  std::vector<char*> args = {argv[0]};
  std::vector<std::string> forwarded;
  for (int i = child ? 2 : 1; i < argc; i++) {
    args.push_back(argv[i]);
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) forwarded.emplace_back(argv[i]);
  }
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  register_all();
  benchmark::Initialize(&count, args.data());
  if (child) {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  Rates own;
  RecordingReporter reporter(own);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nthe same in a child process with %s %s ...\n", kMaskedEnvironment[0], kMaskedEnvironment[1]);
  std::fflush(stdout);
  const Rates masked = run_masked_child(argv[0], forwarded);
  print_comparison(own, masked);
  benchmark::Shutdown();
  return 0;
}
