// Drives the search tree with a sequence of operations read from the input and
// checks it after every step against std::set: the same elements in the same
// order, the AVL property with every balance field equal to the real height
// difference, lookups with their neighbours and range enumerations.
//
// Input: pairs of bytes (operation, key). Operation bits 0-1: insert, remove,
// find, enumerate the range [key, key + bits 2-7].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "qeutil/memory.h"
#include "../tests/tree_layout.h"
#include "qeutil/tree.h"

namespace {

using tree_layout::NodeView;
using tree_layout::view;

void require(bool condition) {
  if (!condition) std::abort();
}

int value_of(const void* element) { return *static_cast<const int*>(element); }

int compare_ints(const void* a, const void* b) {
  const int x = value_of(a), y = value_of(b);
  return (x > y) - (x < y);
}

int check(const QeTreeNode* node, std::vector<int>& order) {
  if (!node) return 0;
  const NodeView v = view(node);
  require(v.element != nullptr);
  const int left = check(v.links[0], order);
  order.push_back(value_of(v.element));
  const int right = check(v.links[1], order);
  require(v.balance == right - left && v.balance >= -1 && v.balance <= 1);
  return 1 + (left > right ? left : right);
}

struct Visit {
  int lo, hi;
  std::vector<int> seen;
};

int in_range(void* opaque, void* element) {
  const Visit* visit = static_cast<Visit*>(opaque);
  const int x = value_of(element);
  return x < visit->lo ? -1 : x > visit->hi ? 1 : 0;
}

int record(void* opaque, void* element) {
  static_cast<Visit*>(opaque)->seen.push_back(value_of(element));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int values[256];
  for (int i = 0; i < 256; i++) values[i] = i;
  std::set<int> model;
  QeTreeNode* root = nullptr;
  QeTreeNode* spare = nullptr;

  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const int op = data[i] & 3, key = data[i + 1];
    int probe = key;
    if (op == 0) {
      if (!spare) spare = static_cast<QeTreeNode*>(qe_malloc(static_cast<std::uint32_t>(qe_tree_node_size)));
      void* result = qe_tree_insert(&root, &values[key], compare_ints, &spare);
      const bool fresh = model.insert(key).second;
      require(fresh == (spare == nullptr));
      require(fresh ? (result == nullptr || result == &values[key]) : result == &values[key]);
    } else if (op == 1) {
      QeTreeNode* gone = nullptr;
      void* result = qe_tree_insert(&root, &probe, compare_ints, &gone);
      const bool present = model.erase(key) == 1;
      require(present == (gone != nullptr));
      require(present ? result == &values[key] : result == &probe);
      qe_free(gone);
    } else if (op == 2) {
      void* neighbours[2] = {nullptr, nullptr};
      void* found = qe_tree_find(root, &probe, compare_ints, neighbours);
      require(found == (model.count(key) ? &values[key] : nullptr));
      auto after = model.upper_bound(key);
      auto before = model.lower_bound(key);
      require(neighbours[0] == (before == model.begin() ? nullptr : &values[*--before]));
      require(neighbours[1] == (after == model.end() ? nullptr : &values[*after]));
    } else {
      Visit visit{key, key + (data[i] >> 2), {}};
      qe_tree_enumerate(root, &visit, in_range, record);
      require(visit.seen == std::vector<int>(model.lower_bound(visit.lo), model.upper_bound(visit.hi)));
    }
    std::vector<int> order;
    check(root, order);
    require(order == std::vector<int>(model.begin(), model.end()));
  }
  qe_tree_destroy(root);
  qe_free(spare);
  return 0;
}
