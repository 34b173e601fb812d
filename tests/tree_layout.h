// The tree's node record as the library lays it out, for tests and the fuzz
// target that check the tree's shape: subtrees before and after, the element,
// and the height of links[1] minus the height of links[0]. Nodes are only read
// through copies of this mirror.
#ifndef QEUTIL_TESTS_TREE_LAYOUT_H
#define QEUTIL_TESTS_TREE_LAYOUT_H

#include <cstdint>
#include <cstring>

#include "qeutil/tree.h"

namespace tree_layout {

struct NodeView {
  const QeTreeNode* links[2];
  void* element;
  std::int32_t balance;
};

inline NodeView view(const QeTreeNode* node) {
  NodeView v;
  std::memcpy(&v, node, sizeof v);
  return v;
}

}  // namespace tree_layout

#endif  // QEUTIL_TESTS_TREE_LAYOUT_H
