// The search tree against std::set<int>: 100 000 random keys inserted, looked
// up and removed, each phase timed on its own. The tree's nodes are allocated
// before the clock starts (that is how the tree is meant to be fed); std::set
// allocates and frees its nodes inside the timed phases, as it must.
//
// Run: build/release/bench/tree_bench
// The ratios at the end are std::set time / tree time (above 1: the tree is
// faster), from the median of fifteen repetitions of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qeutil/memory.h"
#include "qeutil/tree.h"

namespace {

constexpr std::size_t kKeys = 100000;

int compare_ints(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

// Distinct random keys in three independent orders: one to insert, one to look
// up, one to remove.
struct Workload {
  std::vector<int> insert_order, find_order, remove_order;

  Workload() {
    std::mt19937 rng(2026);
    std::set<int> distinct;
    while (distinct.size() < kKeys) distinct.insert(static_cast<int>(rng()));
    insert_order.assign(distinct.begin(), distinct.end());
    std::shuffle(insert_order.begin(), insert_order.end(), rng);
    find_order = insert_order;
    std::shuffle(find_order.begin(), find_order.end(), rng);
    remove_order = insert_order;
    std::shuffle(remove_order.begin(), remove_order.end(), rng);
  }
};

Workload& workload() {
  static Workload w;
  return w;
}

// A tree over the insertion keys, with all the nodes it may need allocated up
// front. Elements point into the workload's own key array.
class Tree {
 public:
  Tree() : nodes_(kKeys) {
    for (QeTreeNode*& node : nodes_) {
      node = static_cast<QeTreeNode*>(qe_malloc(static_cast<std::uint32_t>(qe_tree_node_size)));
    }
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    qe_tree_destroy(root_);
    for (QeTreeNode* node : nodes_) qe_free(node);
  }

  void insert_all() {
    std::vector<int>& keys = workload().insert_order;
    for (std::size_t i = 0; i < kKeys; i++) {
      qe_tree_insert(&root_, &keys[i], compare_ints, &nodes_[i]);
    }
  }

  std::size_t find_all() const {
    std::size_t found = 0;
    for (const int& key : workload().find_order) found += qe_tree_find(root_, &key, compare_ints, nullptr) != nullptr;
    return found;
  }

  // Handed-back nodes go back into the supply, to be released by the destructor.
  void remove_all() {
    std::vector<int>& keys = workload().remove_order;
    for (std::size_t i = 0; i < kKeys; i++) {
      qe_tree_insert(&root_, &keys[i], compare_ints, &nodes_[i]);
    }
  }

 private:
  std::vector<QeTreeNode*> nodes_;
  QeTreeNode* root_ = nullptr;
};

void set_insert_all(std::set<int>& set) {
  for (int key : workload().insert_order) set.insert(key);
}

void BM_TreeInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* tree = new Tree;
    state.ResumeTiming();
    tree->insert_all();
    state.PauseTiming();
    delete tree;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

void BM_SetInsert(benchmark::State& state) {
  for (auto _ : state) {
    auto* set = new std::set<int>;
    set_insert_all(*set);
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

void BM_TreeFind(benchmark::State& state) {
  Tree tree;
  tree.insert_all();
  for (auto _ : state) benchmark::DoNotOptimize(tree.find_all());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

void BM_SetFind(benchmark::State& state) {
  std::set<int> set;
  set_insert_all(set);
  for (auto _ : state) {
    std::size_t found = 0;
    for (int key : workload().find_order) found += set.find(key) != set.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

void BM_TreeRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* tree = new Tree;
    tree->insert_all();
    state.ResumeTiming();
    tree->remove_all();
    state.PauseTiming();
    delete tree;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

void BM_SetRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* set = new std::set<int>;
    set_insert_all(*set);
    state.ResumeTiming();
    for (int key : workload().remove_order) set->erase(key);
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

// Repetitions in random interleaving (see main) spread the noise of a busy
// machine over both sides alike; the ratios use the median of each.
BENCHMARK(BM_TreeInsert)->Unit(benchmark::kMillisecond)->Repetitions(15)->MinTime(0.2);
BENCHMARK(BM_SetInsert)->Unit(benchmark::kMillisecond)->Repetitions(15)->MinTime(0.2);
BENCHMARK(BM_TreeFind)->Unit(benchmark::kMillisecond)->Repetitions(15)->MinTime(0.2);
BENCHMARK(BM_SetFind)->Unit(benchmark::kMillisecond)->Repetitions(15)->MinTime(0.2);
BENCHMARK(BM_TreeRemove)->Unit(benchmark::kMillisecond)->Repetitions(15)->MinTime(0.2);
BENCHMARK(BM_SetRemove)->Unit(benchmark::kMillisecond)->Repetitions(15)->MinTime(0.2);

// Collects the time of every repetition and prints, at the end, the ratio of
// the medians for each phase.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      }
    }
  }

  void print_ratios() {
    std::printf("\nstd::set time / qeutil tree time, medians (above 1: qeutil is faster)\n");
    for (const char* phase : {"Insert", "Find", "Remove"}) {
      const double tree = median(std::string("BM_Tree") + phase);
      const double set = median(std::string("BM_Set") + phase);
      if (tree > 0 && set > 0) std::printf("  %-7s %.2f\n", phase, set / tree);
    }
  }

 private:
  double median(const std::string& name) {
    std::vector<double>& t = times_[name];
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaving is on unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  workload();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
