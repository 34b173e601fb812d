// A main() for the benchmark programs that measure the library beside a peer.
// Benchmarks are registered as "<case>/<implementation>", the library's one
// being "qeutil"; after the usual console report this prints, for each case, the
// peer's time over the library's (above 1 means the library is faster), from the
// fastest of the repetitions so that a busy machine disturbs the figure least.
#ifndef QEUTIL_BENCH_SIDE_BY_SIDE_H
#define QEUTIL_BENCH_SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qe::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved report stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const auto slash = name.rfind('/');
      if (slash != std::string::npos) record(name.substr(0, slash), name.substr(slash + 1), run.GetAdjustedCPUTime());
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio = peer time / qeutil time (above 1: qeutil is faster)\n");
    for (const Case& c : cases_) {
      const Best* ours = find(c.best, "qeutil");
      if (!ours) continue;
      for (const Best& peer : c.best) {
        if (&peer != ours) std::printf("%-36s vs %-8s %6.2f\n", c.name.c_str(), peer.who.c_str(), peer.time / ours->time);
      }
    }
  }

 private:
  struct Best {
    std::string who;
    double time;
  };
  struct Case {
    std::string name;
    std::vector<Best> best;
  };

  static Best* find(std::vector<Best>& best, const std::string& who) {
    for (Best& b : best) {
      if (b.who == who) return &b;
    }
    return nullptr;
  }
  static const Best* find(const std::vector<Best>& best, const std::string& who) {
    return find(const_cast<std::vector<Best>&>(best), who);
  }

  void record(const std::string& which, const std::string& who, double time) {
    auto c = std::find_if(cases_.begin(), cases_.end(), [&](const Case& k) { return k.name == which; });
    if (c == cases_.end()) c = cases_.insert(cases_.end(), Case{which, {}});
    if (Best* b = find(c->best, who)) {
      b->time = std::min(b->time, time);
    } else {
      c->best.push_back({who, time});
    }
  }

  std::vector<Case> cases_;
};

// Runs every registered benchmark, five repetitions unless the command line
// says otherwise, and prints the ratios.
inline int run_side_by_side(int argc, char** argv) {
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=5")};
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qe::bench

#endif  // QEUTIL_BENCH_SIDE_BY_SIDE_H
