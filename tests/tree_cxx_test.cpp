#include "qeutil/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::vector<int> contents(const qe::Tree<int>& tree) {
  std::vector<int> out;
  tree.for_each([&out](int& v) { out.push_back(v); });
  return out;
}

// Random insertions and removals against std::set, on a pool of elements whose
// addresses never change.
TEST(TreeCxx, BehavesAsAnOrderedSet) {
  std::mt19937 random(47);
  std::uniform_int_distribution<int> value(0, 400), op(0, 9);
  std::deque<int> pool;
  qe::Tree<int> tree;
  std::set<int> model;
  for (int step = 0; step < 20000; ++step) {
    const int v = value(random);
    const int o = op(random);
    if (o < 5) {
      pool.push_back(v);
      const auto [element, inserted] = tree.insert(pool.back());
      ASSERT_EQ(inserted, model.insert(v).second);
      ASSERT_NE(element, nullptr);
      ASSERT_EQ(*element, v);
      if (inserted) {
        ASSERT_EQ(element, &pool.back());
      }
    } else if (o < 8) {
      int* removed = tree.erase(v);
      ASSERT_EQ(removed != nullptr, model.erase(v) == 1);
      if (removed) {
        ASSERT_EQ(*removed, v);
      }
    } else {
      int* found = tree.find(v);
      ASSERT_EQ(found != nullptr, model.count(v) == 1);
      const auto [before, after] = tree.neighbours(v);
      const auto lower = model.lower_bound(v), upper = model.upper_bound(v);
      ASSERT_EQ(before ? *before : -1, lower == model.begin() ? -1 : *std::prev(lower));
      ASSERT_EQ(after ? *after : -1, upper == model.end() ? -1 : *upper);
    }
    ASSERT_EQ(tree.size(), model.size());
    if (step % 500 == 0) {
      ASSERT_EQ(contents(tree), std::vector<int>(model.begin(), model.end()));
    }
  }
  // A run of elements: 100 to 200 inclusive.
  std::vector<int> run;
  tree.for_each_in([](const int& v) { return v < 100 ? -1 : v > 200 ? 1 : 0; }, [&run](int& v) { run.push_back(v); });
  EXPECT_EQ(run, std::vector<int>(model.lower_bound(100), model.upper_bound(200)));
}

struct Stream {
  int id;
  std::string name;
};

// A comparison with no state, transparent, so that ids find streams.
struct ById {
  using is_transparent = void;
  bool operator()(const Stream& a, const Stream& b) const { return a.id < b.id; }
  bool operator()(const Stream& a, int b) const { return a.id < b; }
  bool operator()(int a, const Stream& b) const { return a < b.id; }
};

TEST(TreeCxx, ElementsStayTheCallersAndKeysMayBeOfAnotherType) {
  std::vector<Stream> streams = {{7, "video"}, {2, "audio"}, {9, "subtitles"}, {4, "data"}};
  Stream duplicate{2, "other audio"};
  qe::Tree<Stream, ById> by_id;
  for (Stream& s : streams) EXPECT_TRUE(by_id.insert(s).inserted);
  const auto again = by_id.insert(duplicate);
  EXPECT_FALSE(again.inserted);
  EXPECT_EQ(again.element, &streams[1]);  // the element already in the tree, not the key
  EXPECT_EQ(by_id.find(9), &streams[2]);
  EXPECT_EQ(by_id.find(5), nullptr);
  EXPECT_EQ(by_id.neighbours(5), std::make_pair(&streams[3], &streams[0]));
  EXPECT_EQ(by_id.erase(Stream{7, ""}), &streams[0]);  // returns the element; the tree never owned it
  EXPECT_EQ(streams[0].name, "video");
  std::string order;
  by_id.for_each([&order](Stream& s) { order += s.name + " "; });
  EXPECT_EQ(order, "audio data subtitles ");

  // A const element type and a lambda without captures as the order.
  const std::string_view words[] = {"pear", "fig", "apple"};
  auto by_length = [](std::string_view a, std::string_view b) { return a.size() < b.size(); };
  qe::Tree<const std::string_view, decltype(by_length)> by_size;
  for (const std::string_view& w : words) by_size.insert(w);
  std::string sorted;
  by_size.for_each([&sorted](const std::string_view& w) { sorted += std::string(w) + " "; });
  EXPECT_EQ(sorted, "fig pear apple ");
}

// The tree keeps the address of each element it takes, so a temporary, which
// is gone by the next statement, is refused at compile time; lvalues, const
// ones included, go in.
template <class Tree, class Element>
concept takes = requires(Tree& tree, Element&& element) { tree.insert(std::forward<Element>(element)); };
static_assert(takes<qe::Tree<int>, int&> && takes<qe::Tree<const int>, const int&> &&
              takes<qe::Tree<const int>, int&>);
static_assert(!takes<qe::Tree<int>, int> && !takes<qe::Tree<const int>, int> &&
              !takes<qe::Tree<const int>, const int> && !takes<qe::Tree<const std::string_view>, const char*>);

void append_to(std::vector<int>& out, int value) { out.push_back(value); }
std::vector<int> visited;
void visit_function(int& v) { append_to(visited, v); }

TEST(TreeCxx, VisitorsOfEveryKind) {
  int values[] = {4, 2, 6};
  qe::Tree<int> tree;
  for (int& v : values) tree.insert(v);
  // A const callable, a function and a pointer to one, for both enumerations.
  std::vector<int> out;
  const auto collect = [&out](int& v) { append_to(out, v); };
  const auto middle = [](const int& v) { return v < 3 ? -1 : v > 5 ? 1 : 0; };
  tree.for_each(collect);
  tree.for_each_in(middle, collect);
  EXPECT_EQ(out, (std::vector<int>{2, 4, 6, 4}));
  visited.clear();
  tree.for_each(visit_function);
  tree.for_each(&visit_function);
  tree.for_each_in(middle, visit_function);
  EXPECT_EQ(visited, (std::vector<int>{2, 4, 6, 2, 4, 6, 4}));
}

TEST(TreeCxx, MovesTakeTheNodes) {
  int values[] = {5, 1, 3};
  qe::Tree<int> tree;
  for (int& v : values) tree.insert(v);
  qe::Tree<int> taken(std::move(tree));
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.find(3), nullptr);
  EXPECT_EQ(contents(taken), (std::vector<int>{1, 3, 5}));
  qe::Tree<int> other;
  int seven = 7;
  other.insert(seven);
  other = std::move(taken);  // releases the node that held 7
  EXPECT_EQ(contents(other), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(other.size(), 3u);
  tree.insert(seven);  // a moved-from tree works as an empty one
  EXPECT_EQ(contents(tree), std::vector<int>{7});
}

}  // namespace
