#include "qeutil/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "qeutil/memory.h"
#include "tree_layout.h"

namespace {

using tree_layout::NodeView;
using tree_layout::view;

int value_of(const void* element) { return *static_cast<const int*>(element); }

int compare_ints(const void* a, const void* b) {
  const int x = value_of(a), y = value_of(b);
  return (x > y) - (x < y);
}

// A comparator that reports only its sign through extreme values, to show that
// nothing but the sign is used.
int compare_ints_extreme(const void* a, const void* b) {
  const int c = compare_ints(a, b);
  return c < 0 ? std::numeric_limits<int>::min() : c > 0 ? std::numeric_limits<int>::max() : 0;
}

int compare_refusing_null(const void* a, const void* b) {
  if (!a || !b) ADD_FAILURE() << "the comparison was called with a null pointer";
  return a && b ? compare_ints(a, b) : 0;
}

QeTreeNode* new_node() {
  // Deliberately not zero-filled: the tree sets up the nodes it links.
  void* node = qe_malloc(static_cast<std::uint32_t>(qe_tree_node_size));
  std::memset(node, 0xA5, static_cast<std::size_t>(qe_tree_node_size));
  return static_cast<QeTreeNode*>(node);
}

// Height of the subtree at `node` after checking that every balance field is
// the real height difference and within -1..+1; appends the elements in order.
int check_subtree(const QeTreeNode* node, std::vector<int>& order) {
  if (!node) return 0;
  const NodeView v = view(node);
  EXPECT_NE(v.element, nullptr);
  const int left = check_subtree(v.links[0], order);
  order.push_back(value_of(v.element));
  const int right = check_subtree(v.links[1], order);
  EXPECT_EQ(v.balance, right - left) << "at element " << value_of(v.element);
  EXPECT_LE(std::abs(right - left), 1) << "at element " << value_of(v.element);
  return 1 + std::max(left, right);
}

void collect_nodes(const QeTreeNode* node, std::vector<const QeTreeNode*>& nodes) {
  if (!node) return;
  nodes.push_back(node);
  const NodeView v = view(node);
  collect_nodes(v.links[0], nodes);
  collect_nodes(v.links[1], nodes);
}

// The range [lo, hi] that an enumeration asks for, both ends included.
struct Inclusive {
  int lo, hi;
  int asked = 0;  // how often the range function was called
};

// What an enumeration saw; `bounds` is null when it asks for everything.
struct Visit {
  Inclusive* bounds;
  std::vector<int> seen;
};

int in_bounds(void* opaque, void* element) {
  Inclusive* b = static_cast<Visit*>(opaque)->bounds;
  b->asked++;
  const int x = value_of(element);
  return x < b->lo ? -1 : x > b->hi ? 1 : 0;
}

int record_visit(void* opaque, void* element) {
  static_cast<Visit*>(opaque)->seen.push_back(value_of(element));
  return 12345;  // ignored
}

std::vector<int> enumerate_all(QeTreeNode* root) {
  Visit visit{nullptr, {}};
  qe_tree_enumerate(root, &visit, nullptr, record_visit);
  return visit.seen;
}

std::vector<int> enumerate_range(QeTreeNode* root, Inclusive& bounds) {
  Visit visit{&bounds, {}};
  qe_tree_enumerate(root, &visit, in_bounds, record_visit);
  return visit.seen;
}

// A tree of ints whose elements live in `values` (one slot per key, so element
// pointers stay put) and whose nodes are all accounted for: each is either in
// the tree or in the spare pool, never both, never lost.
class Tree {
 public:
  explicit Tree(int key_limit) : values_(static_cast<std::size_t>(key_limit)) {
    std::iota(values_.begin(), values_.end(), 0);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    qe_tree_destroy(root_);
    for (QeTreeNode* spare : pool_) qe_free(spare);
  }

  QeTreeNode* root() const { return root_; }
  QeTreeNode** root_link() { return &root_; }
  int* element(int key) { return &values_[static_cast<std::size_t>(key)]; }

  // Inserts the element of `key`; returns whether it was new.
  bool insert(int key, int (*compare)(const void*, const void*) = compare_ints) {
    QeTreeNode* spare = take_spare();
    QeTreeNode* const offered = spare;
    void* result = qe_tree_insert(&root_, element(key), compare, &spare);
    if (spare) {
      EXPECT_EQ(spare, offered);
      EXPECT_EQ(result, element(key)) << "an equal element answers for itself";
      pool_.push_back(spare);
      return false;
    }
    EXPECT_TRUE(result == nullptr || result == element(key));
    nodes_++;
    return true;
  }

  // Removes the element equal to `key` (looked up through a separate key
  // object); returns whether there was one.
  bool remove(int key, int (*compare)(const void*, const void*) = compare_ints) {
    int probe = key;
    QeTreeNode* gone = nullptr;
    void* result = qe_tree_insert(&root_, &probe, compare, &gone);
    if (!gone) {
      EXPECT_EQ(result, &probe);
      return false;
    }
    EXPECT_EQ(result, element(key)) << "a removal answers the removed element";
    const NodeView v = view(gone);
    EXPECT_TRUE(v.links[0] == nullptr && v.links[1] == nullptr && v.element == nullptr && v.balance == 0)
        << "a handed-back node is zero-filled";
    pool_.push_back(gone);
    nodes_--;
    return true;
  }

  void* find(int key, void* neighbours[2] = nullptr) const {
    const int probe = key;
    return qe_tree_find(root_, &probe, compare_ints, neighbours);
  }

  // Checks the AVL property, every balance field and the order; returns the
  // elements in order and the height.
  std::vector<int> check(int* height = nullptr) const {
    std::vector<int> order;
    const int h = check_subtree(root_, order);
    if (height) *height = h;
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
    check_nodes();
    return order;
  }

 private:
  QeTreeNode* take_spare() {
    if (pool_.empty()) return new_node();
    QeTreeNode* spare = pool_.back();
    pool_.pop_back();
    return spare;
  }

  void check_nodes() const {
    std::vector<const QeTreeNode*> linked;
    collect_nodes(root_, linked);
    EXPECT_EQ(linked.size(), nodes_);
    std::unordered_set<const QeTreeNode*> distinct(linked.begin(), linked.end());
    EXPECT_EQ(distinct.size(), linked.size()) << "a node is linked twice";
    for (const QeTreeNode* spare : pool_) EXPECT_EQ(distinct.count(spare), 0u) << "a spare node is still linked";
  }

  std::vector<int> values_;
  std::vector<QeTreeNode*> pool_;
  QeTreeNode* root_ = nullptr;
  std::size_t nodes_ = 0;
};

std::vector<int> iota_vector(int first, int last) {
  std::vector<int> v(static_cast<std::size_t>(last - first + 1));
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(Tree, NodeSizeIsTheRecordSize) {
  EXPECT_EQ(static_cast<std::size_t>(qe_tree_node_size), sizeof(NodeView));
}

TEST(Tree, EmptyTree) {
  int key = 5, other = 6;
  void* neighbours[2] = {&other, &other};
  EXPECT_EQ(qe_tree_find(nullptr, &key, compare_ints, neighbours), nullptr);
  EXPECT_EQ(neighbours[0], &other);
  EXPECT_EQ(neighbours[1], &other);

  EXPECT_TRUE(enumerate_all(nullptr).empty());
  qe_tree_destroy(nullptr);

  QeTreeNode* root = nullptr;
  QeTreeNode* gone = nullptr;
  EXPECT_EQ(qe_tree_insert(&root, &key, compare_ints, &gone), &key);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(root, nullptr);
}

TEST(Tree, AscendingInsertionIsPerfectlyBalanced) {
  Tree tree(8);
  for (int key = 1; key <= 7; key++) ASSERT_TRUE(tree.insert(key));
  int height = 0;
  EXPECT_EQ(tree.check(&height), iota_vector(1, 7));
  EXPECT_EQ(height, 3);

  const NodeView root = view(tree.root());
  EXPECT_EQ(value_of(root.element), 4);
  const NodeView left = view(root.links[0]), right = view(root.links[1]);
  EXPECT_EQ(value_of(left.element), 2);
  EXPECT_EQ(value_of(right.element), 6);
  for (const QeTreeNode* leaf : {left.links[0], left.links[1], right.links[0], right.links[1]}) {
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(view(leaf).links[0], nullptr);
    EXPECT_EQ(view(leaf).links[1], nullptr);
  }
  EXPECT_EQ(enumerate_all(tree.root()), iota_vector(1, 7));
}

TEST(Tree, DuplicateInsertionChangesNothing) {
  Tree tree(8);
  for (int key : {4, 2, 6}) tree.insert(key);
  const std::vector<int> before = tree.check();

  int twin = 2;  // equal to an element, but another object
  QeTreeNode* spare = new_node();
  QeTreeNode* const offered = spare;
  EXPECT_EQ(qe_tree_insert(tree.root_link(), &twin, compare_ints, &spare), tree.element(2));
  EXPECT_EQ(spare, offered);
  EXPECT_EQ(tree.check(), before);
  EXPECT_EQ(tree.find(2), tree.element(2));
  qe_free(spare);
}

TEST(Tree, RemovingAMissingKeyChangesNothing) {
  Tree tree(40);
  for (int key = 0; key < 40; key += 3) tree.insert(key);
  std::vector<const QeTreeNode*> shape_before;
  collect_nodes(tree.root(), shape_before);
  for (int key : {-1, 1, 2, 20, 38, 1000}) {
    int probe = key;
    QeTreeNode* gone = nullptr;
    EXPECT_EQ(qe_tree_insert(tree.root_link(), &probe, compare_ints, &gone), &probe) << key;
    EXPECT_EQ(gone, nullptr) << key;
  }
  std::vector<const QeTreeNode*> shape_after;
  collect_nodes(tree.root(), shape_after);
  EXPECT_EQ(shape_after, shape_before);
  tree.check();
}

TEST(Tree, RemovingInnerNodesKeepsEverythingElse) {
  // Remove in turn the root, an inner node and the new root of 1..15, checking
  // after each removal that every other element can still be found.
  for (int victim : {8, 4, 12, 2, 14}) {
    Tree tree(16);
    for (int key = 1; key <= 15; key++) tree.insert(key);
    ASSERT_TRUE(tree.remove(victim));
    std::vector<int> expected = iota_vector(1, 15);
    expected.erase(std::find(expected.begin(), expected.end(), victim));
    EXPECT_EQ(tree.check(), expected) << victim;
    EXPECT_EQ(tree.find(victim), nullptr);
    for (int key : expected) EXPECT_EQ(tree.find(key), tree.element(key)) << key;
    ASSERT_FALSE(tree.remove(victim));
  }
}

TEST(Tree, RotationShapes) {
  // Each case inserts, then removes, and names the resulting breadth-first
  // shape (0 for an empty place). Covered: both single and both double
  // rotations after insertion, and the single rotation over a level child that
  // only a removal can meet, which leaves both nodes leaning.
  struct Case {
    std::vector<int> inserted, removed, shape;
  };
  const Case cases[] = {
      {{1, 2, 3}, {}, {2, 1, 3}},
      {{3, 2, 1}, {}, {2, 1, 3}},
      {{1, 3, 2}, {}, {2, 1, 3}},
      {{3, 1, 2}, {}, {2, 1, 3}},
      {{2, 1, 4, 3, 5}, {1}, {4, 2, 5, 0, 3, 0, 0}},
      {{4, 2, 5, 1, 3}, {5}, {2, 1, 4, 0, 0, 3, 0}},
      {{3, 1, 5, 4}, {1}, {4, 3, 5}},
      {{3, 1, 5, 2}, {5}, {2, 1, 3}},
  };
  for (const Case& c : cases) {
    Tree tree(8);
    for (int key : c.inserted) tree.insert(key);
    for (int key : c.removed) ASSERT_TRUE(tree.remove(key));
    tree.check();
    std::vector<int> shape;
    std::vector<const QeTreeNode*> level{tree.root()};
    while (std::any_of(level.begin(), level.end(), [](const QeTreeNode* n) { return n != nullptr; })) {
      std::vector<const QeTreeNode*> next;
      for (const QeTreeNode* n : level) {
        shape.push_back(n ? value_of(view(n).element) : 0);
        next.push_back(n ? view(n).links[0] : nullptr);
        next.push_back(n ? view(n).links[1] : nullptr);
      }
      level = next;
    }
    EXPECT_EQ(shape, c.shape) << "first inserted " << c.inserted[0];
  }
}

TEST(Tree, Neighbours) {
  Tree tree(100);
  for (int key = 10; key <= 90; key += 10) tree.insert(key);
  int sentinel = -1;
  struct Case {
    int key, found, before, after;  // -1: the entry stays as the caller set it
  };
  const Case cases[] = {
      {35, -1, 30, 40}, {40, 40, 30, 50}, {5, -1, -1, 10},  {10, 10, -1, 20},
      {95, -1, 90, -1}, {90, 90, 80, -1}, {50, 50, 40, 60}, {11, -1, 10, 20},
  };
  for (const Case& c : cases) {
    void* neighbours[2] = {&sentinel, &sentinel};
    void* found = tree.find(c.key, neighbours);
    EXPECT_EQ(found, c.found < 0 ? nullptr : tree.element(c.found)) << c.key;
    EXPECT_EQ(neighbours[0], c.before < 0 ? &sentinel : tree.element(c.before)) << c.key;
    EXPECT_EQ(neighbours[1], c.after < 0 ? &sentinel : tree.element(c.after)) << c.key;
    EXPECT_EQ(tree.find(c.key), found) << c.key;
  }
}

TEST(Tree, RangeEnumeration) {
  Tree tree(10);
  for (int key = 1; key <= 9; key++) tree.insert(key);
  Inclusive three_to_five{3, 5};
  EXPECT_EQ(enumerate_range(tree.root(), three_to_five), (std::vector<int>{3, 4, 5}));
  Inclusive nothing{20, 30};
  EXPECT_TRUE(enumerate_range(tree.root(), nothing).empty());
  Inclusive everything{0, 10};
  EXPECT_EQ(enumerate_range(tree.root(), everything), iota_vector(1, 9));
}

TEST(Tree, RangeEnumerationSkipsOutsideSubtrees) {
  Tree tree(4096);
  for (int key = 0; key < 4096; key++) tree.insert(key);
  int height = 0;
  tree.check(&height);
  Inclusive window{1000, 1009};
  EXPECT_EQ(enumerate_range(tree.root(), window), iota_vector(1000, 1009));
  // Only the two boundary paths and the range itself are asked about.
  EXPECT_LE(window.asked, 2 * height + 10);
}

TEST(Tree, NullKeyIsRefused) {
  Tree tree(8);
  for (int key : {2, 1, 3}) tree.insert(key);
  const std::vector<int> before = tree.check();

  QeTreeNode* spare = new_node();
  QeTreeNode* const offered = spare;
  EXPECT_EQ(qe_tree_insert(tree.root_link(), nullptr, compare_refusing_null, &spare), nullptr);
  EXPECT_EQ(spare, offered);
  QeTreeNode* gone = nullptr;
  EXPECT_EQ(qe_tree_insert(tree.root_link(), nullptr, compare_refusing_null, &gone), nullptr);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(tree.check(), before);
  qe_free(spare);
}

TEST(Tree, OnlyTheSignOfTheComparisonCounts) {
  Tree tree(64);
  std::mt19937 rng(7);
  std::set<int> model;
  for (int i = 0; i < 400; i++) {
    const int key = static_cast<int>(rng() % 64);
    if (rng() % 3) {
      EXPECT_EQ(tree.insert(key, compare_ints_extreme), model.insert(key).second);
    } else {
      EXPECT_EQ(tree.remove(key, compare_ints_extreme), model.erase(key) == 1);
    }
  }
  EXPECT_EQ(tree.check(), std::vector<int>(model.begin(), model.end()));
}

// The key a comparison is expected to meet, and on which side: a caller's
// comparator may rely on the key's position to tell a key from an element.
const void* g_key = nullptr;
int g_key_side = 0;  // 0: key comes first, 1: key comes second
int g_wrong_side = 0;

int compare_checking_key_side(const void* a, const void* b) {
  if ((g_key_side == 0 ? b : a) == g_key) g_wrong_side++;
  return compare_ints(a, b);
}

TEST(Tree, KeyIsOnTheDocumentedSideOfEveryComparison) {
  Tree tree(64);
  std::vector<int> keys = iota_vector(0, 40);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
  g_wrong_side = 0;
  g_key_side = 1;  // insertion and removal: (element, key)
  for (int key : keys) {
    g_key = tree.element(key);
    ASSERT_TRUE(tree.insert(key, compare_checking_key_side));
  }
  for (int key : {3, 17, 40, 63}) {
    int probe = key;
    g_key_side = 0;  // lookup: (key, element)
    g_key = &probe;
    void* neighbours[2] = {nullptr, nullptr};
    qe_tree_find(tree.root(), &probe, compare_checking_key_side, neighbours);
    qe_tree_find(tree.root(), &probe, compare_checking_key_side, nullptr);
    g_key_side = 1;
    QeTreeNode* gone = nullptr;
    qe_tree_insert(tree.root_link(), &probe, compare_checking_key_side, &gone);
    EXPECT_EQ(gone != nullptr, key <= 40) << key;
    qe_free(gone);
  }
  EXPECT_EQ(g_wrong_side, 0);
  g_key = nullptr;
}

TEST(Tree, EveryInsertionOrderOfSeven) {
  // Every order of inserting 1..7, then removing them in that same order: all
  // rotation cases on small trees, each step checked.
  std::vector<int> order = iota_vector(1, 7);
  do {
    Tree tree(8);
    std::set<int> model;
    for (int key : order) {
      tree.insert(key);
      model.insert(key);
      ASSERT_EQ(tree.check(), std::vector<int>(model.begin(), model.end()));
    }
    for (int key : order) {
      ASSERT_TRUE(tree.remove(key));
      model.erase(key);
      ASSERT_EQ(tree.check(), std::vector<int>(model.begin(), model.end()));
    }
    ASSERT_EQ(tree.root(), nullptr);
  } while (std::next_permutation(order.begin(), order.end()));
}

// Checks one lookup and one range enumeration against the model.
void compare_queries(const Tree& tree, const std::set<int>& model, int key, int lo, int hi) {
  int sentinel = -1;
  void* neighbours[2] = {&sentinel, &sentinel};
  void* found = tree.find(key, neighbours);
  EXPECT_EQ(found != nullptr, model.count(key) == 1) << key;
  if (found) {
    EXPECT_EQ(value_of(found), key);
  }
  auto after = model.upper_bound(key);
  auto before = model.lower_bound(key);
  EXPECT_EQ(value_of(neighbours[0]), before == model.begin() ? -1 : *std::prev(before)) << key;
  EXPECT_EQ(value_of(neighbours[1]), after == model.end() ? -1 : *after) << key;

  Inclusive bounds{lo, hi};
  std::vector<int> expected(model.lower_bound(lo), model.upper_bound(hi));
  EXPECT_EQ(enumerate_range(tree.root(), bounds), expected) << lo << ".." << hi;
}

TEST(Tree, RandomOperationsMatchAModelSet) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    constexpr int kKeys = 300;
    Tree tree(kKeys);
    std::set<int> model;
    std::mt19937 rng(seed);
    // Phases that favour insertion, then removal, so the tree grows and shrinks.
    for (int phase = 0; phase < 6; phase++) {
      const unsigned insert_share = phase % 2 == 0 ? 3 : 1;
      for (int step = 0; step < 1500; step++) {
        const int key = static_cast<int>(rng() % kKeys);
        if (rng() % 4 < insert_share) {
          ASSERT_EQ(tree.insert(key), model.insert(key).second) << key;
        } else {
          ASSERT_EQ(tree.remove(key), model.erase(key) == 1) << key;
        }
        ASSERT_EQ(tree.check(), std::vector<int>(model.begin(), model.end())) << "seed " << seed;
        const int lo = static_cast<int>(rng() % (kKeys + 20)) - 10;
        compare_queries(tree, model, static_cast<int>(rng() % (kKeys + 2)) - 1, lo,
                        lo + static_cast<int>(rng() % 60));
      }
    }
  }
}

TEST(Tree, LongRunsStayBalanced) {
  // Sorted runs are the classic worst case for an unbalanced tree.
  constexpr int kKeys = 20000;
  Tree tree(kKeys);
  for (int key = 0; key < kKeys; key++) tree.insert(key);
  int height = 0;
  EXPECT_EQ(tree.check(&height).size(), static_cast<std::size_t>(kKeys));
  EXPECT_LE(height, 21);  // 1.44 log2(20000) is about 20.6
  for (int key = 0; key < kKeys; key += 2) ASSERT_TRUE(tree.remove(key));
  for (int key = kKeys - 1; key > kKeys / 2; key -= 2) ASSERT_TRUE(tree.remove(key));
  EXPECT_EQ(tree.check().size(), static_cast<std::size_t>(kKeys / 4));
}

TEST(Tree, DestroyReleasesEveryNode) {
  // Run under LeakSanitizer: any node left behind or released twice fails.
  QeTreeNode* root = nullptr;
  std::vector<int> values(1000);
  std::iota(values.begin(), values.end(), 0);
  std::shuffle(values.begin(), values.end(), std::mt19937(11));
  for (int& value : values) {
    QeTreeNode* spare = new_node();
    qe_tree_insert(&root, &value, compare_ints, &spare);
    ASSERT_EQ(spare, nullptr);
  }
  std::vector<const QeTreeNode*> nodes;
  collect_nodes(root, nodes);
  EXPECT_EQ(nodes.size(), values.size());
  const std::vector<int> before = values;
  qe_tree_destroy(root);
  EXPECT_EQ(values, before) << "the elements are the caller's and untouched";
}

TEST(TreeThreads, ConcurrentReaders) {
  constexpr int kKeys = 2000;
  Tree tree(kKeys);
  for (int key = 0; key < kKeys; key += 2) tree.insert(key);
  std::vector<std::thread> readers;
  std::vector<int> failures(4, 0);
  for (int r = 0; r < 4; r++) {
    readers.emplace_back([&, r] {
      for (int key = r; key < kKeys; key += 4) {
        void* neighbours[2] = {nullptr, nullptr};
        void* found = tree.find(key, neighbours);
        if ((found != nullptr) != (key % 2 == 0)) failures[static_cast<std::size_t>(r)]++;
      }
      Inclusive bounds{100 * r, 100 * r + 99};
      if (enumerate_range(tree.root(), bounds).size() != 50) failures[static_cast<std::size_t>(r)]++;
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
