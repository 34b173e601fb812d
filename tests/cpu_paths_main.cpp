// The main of the test programs that run a family's tests with processor-
// specific paths switched off. They link the static library, whose internal
// switch they reach; the library itself reads no environment variable.
//
//   --cpu-paths-off=NAME[,NAME...]   switches these paths off ("all": every path)
//
// When one of the named paths is missing from this processor there is nothing
// to switch off, and the program exits with 77, which the test runner reports
// as skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "internal/cpu_paths.h"

namespace {

using qe::internal::CpuPathSet;

constexpr int kSkipped = 77;

bool parse_paths(const std::string& list, CpuPathSet& paths) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, comma - at);
    bool known = name == "all";
    if (known) paths |= qe::internal::kCpuPathsBuilt;
    for (const auto& p : qe::internal::kCpuPathNames) {
      if (name == p.name) {
        paths |= p.path;
        known = true;
      }
    }
    if (!known) return false;
    at = comma + 1;
  }
  return true;
}

std::string names_of(CpuPathSet paths) {
  std::string names;
  for (const auto& p : qe::internal::kCpuPathNames) {
    if ((paths & p.path) == 0) continue;
    if (!names.empty()) names += ',';
    names += p.name;
  }
  return names.empty() ? "none" : names;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  constexpr const char kFlag[] = "--cpu-paths-off=";
  CpuPathSet off = 0;
  bool every_path = false;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) continue;
    const std::string list = argv[i] + sizeof kFlag - 1;
    every_path = every_path || list == "all";
    if (!parse_paths(list, off)) {
      std::fprintf(stderr, "unknown path in %s\n", argv[i]);
      return 2;
    }
  }
  const CpuPathSet available = qe::internal::cpu_paths_available();
  if (!every_path && (off & ~available) != 0) {
    std::printf("this processor has no path %s to switch off\n", names_of(off & ~available).c_str());
    return kSkipped;
  }
  const CpuPathSet in_use = qe::internal::cpu_paths_mask(~off);
  std::printf("processor-specific paths in use: %s\n", names_of(in_use).c_str());
  return RUN_ALL_TESTS();
}
