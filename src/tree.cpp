#include "qeutil/tree.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qeutil/memory.h"

// A node: the subtrees of smaller and larger elements, the caller's element
// and the height of links[1] minus the height of links[0] (-1, 0 or +1 between
// operations, +-2 only inside a rebalancing step).
struct QeTreeNode {
  QeTreeNode* links[2];
  void* element;
  std::int32_t balance;
};

extern "C" const std::int32_t qe_tree_node_size = sizeof(QeTreeNode);

namespace {

using Compare = int (*)(const void*, const void*);
using Callback = int (*)(void*, void*);

// The sparsest AVL tree of height h has a root over the sparsest trees of
// heights h - 1 and h - 2. Nodes are distinct objects in the address space, so
// no tree can be taller than the last height whose sparsest tree still fits;
// that bounds every path from the root.
constexpr int tallest_possible_tree() {
  constexpr std::size_t most_nodes = SIZE_MAX / sizeof(QeTreeNode);
  std::size_t lower = 0;  // fewest nodes at height h - 1
  std::size_t fewest = 1;  // fewest nodes at height h
  int height = 1;
  while (fewest + lower + 1 <= most_nodes) {
    const std::size_t next = fewest + lower + 1;
    lower = fewest;
    fewest = next;
    height++;
  }
  return height;
}

constexpr int kMaxDepth = tallest_possible_tree();

// The links followed from the caller's root pointer down to a node, with the
// side taken below each of them, so that balances can be fixed on the way back.
struct Path {
  QeTreeNode** links[kMaxDepth];
  unsigned char sides[kMaxDepth];
  int depth = 0;

  void push(QeTreeNode** link, int side) {
    links[depth] = link;
    sides[depth] = static_cast<unsigned char>(side);
    depth++;
  }
};

// A descent waits on two dependent loads a level: the node, then the element
// it points to. Reaching two levels ahead of the comparisons (the children were
// asked for one level up) takes the element's load off that chain: the
// children's elements and the grandchildren are on their way while this level
// is compared. Going further ahead only stalls on lines that are not there yet.
void prefetch_children(const QeTreeNode* t) {
  for (const QeTreeNode* c : t->links) {
    if (!c) continue;
    __builtin_prefetch(c->element);
    __builtin_prefetch(c->links[0]);
    __builtin_prefetch(c->links[1]);
  }
}

QeTreeNode* extreme(QeTreeNode* t, int side) {
  while (t->links[side]) t = t->links[side];
  return t;
}

// Restores the balance of the node at `link`, which is +-2 with its taller side
// `g`, by a single or double rotation. The new balances follow from the old
// ones, so no height is ever recomputed.
void rotate(QeTreeNode** link, int g) {
  QeTreeNode* t = *link;
  QeTreeNode* c = t->links[g];
  const int o = 1 - g;
  if (c->balance * 2 == -t->balance) {
    // c leans away from g: its inner child n comes up over both.
    QeTreeNode* n = c->links[o];
    const std::int32_t b = n->balance;
    *link = n;
    c->links[o] = n->links[g];
    n->links[g] = c;
    t->links[g] = n->links[o];
    n->links[o] = t;
    n->links[0]->balance = b > 0 ? -1 : 0;
    n->links[1]->balance = b < 0 ? 1 : 0;
    n->balance = 0;
  } else {
    *link = c;
    t->links[g] = c->links[o];
    c->links[o] = t;
    // A level c (possible only after a removal) leaves t leaning by one.
    t->balance = c->balance != 0 ? 0 : t->balance / 2;
    c->balance = -t->balance;
  }
}

// Walks back up `path` after the subtree below its last link grew (insertion)
// or shrank (removal) by one level, fixing balances and rotating where needed.
// Returns false as soon as a subtree keeps its height, true when the whole
// tree's height changed.
bool retrace(Path& path, bool grew) {
  while (path.depth > 0) {
    path.depth--;
    QeTreeNode** link = path.links[path.depth];
    const int side = path.sides[path.depth];
    const int taller = grew ? side : 1 - side;
    QeTreeNode* t = *link;
    t->balance += 2 * taller - 1;
    if (t->balance == 2 || t->balance == -2) rotate(link, taller);
    // After an insertion a level subtree absorbed the growth; after a removal a
    // leaning one kept its former height.
    if (((*link)->balance == 0) == grew) return false;
  }
  return true;
}

void* insert_element(QeTreeNode** root, void* key, Compare compare, QeTreeNode** node_slot) {
  Path path;
  QeTreeNode** link = root;
  while (QeTreeNode* t = *link) {
    prefetch_children(t);
    const int v = compare(t->element, key);
    if (v == 0) return t->element;
    const int side = v < 0;
    path.push(link, side);
    link = &t->links[side];
  }
  QeTreeNode* node = *node_slot;
  node->links[0] = nullptr;
  node->links[1] = nullptr;
  node->element = key;
  node->balance = 0;
  *link = node;
  *node_slot = nullptr;
  return retrace(path, true) ? nullptr : key;
}

void* remove_element(QeTreeNode** root, void* key, Compare compare, QeTreeNode** node_slot) {
  Path path;
  QeTreeNode** link = root;
  QeTreeNode* t;
  for (;;) {
    t = *link;
    if (!t) return key;
    prefetch_children(t);
    const int v = compare(t->element, key);
    if (v == 0) break;
    const int side = v < 0;
    path.push(link, side);
    link = &t->links[side];
  }
  void* const removed = t->element;
  // An inner node takes over the element next to its own from one subtree;
  // the node that held that element is dealt with the same way, until the
  // element to drop sits in a leaf.
  while (t->links[0] || t->links[1]) {
    const int side = t->links[0] ? 0 : 1;
    path.push(link, side);
    link = &t->links[side];
    while ((*link)->links[1 - side]) {
      path.push(link, 1 - side);
      link = &(*link)->links[1 - side];
    }
    QeTreeNode* next = *link;
    t->element = next->element;
    t = next;
  }
  *link = nullptr;
  std::memset(t, 0, sizeof *t);
  *node_slot = t;
  retrace(path, false);
  return removed;
}

void record_adjacent(const QeTreeNode* t, void* neighbours[2]) {
  if (t->links[0]) neighbours[0] = extreme(t->links[0], 1)->element;
  if (t->links[1]) neighbours[1] = extreme(t->links[1], 0)->element;
}

void destroy(QeTreeNode* t) {
  if (!t) return;
  destroy(t->links[0]);
  destroy(t->links[1]);
  qe_free(t);
}

// Only links[0] is entered by recursion, links[1] by the loop; either way the
// depth is bounded by the tree's height.
void enumerate(QeTreeNode* t, void* opaque, Callback range, Callback visit) {
  while (t) {
    const int v = range ? range(opaque, t->element) : 0;
    if (v < 0) {
      t = t->links[1];
      continue;
    }
    enumerate(t->links[0], opaque, range, visit);
    if (v > 0) return;
    visit(opaque, t->element);
    t = t->links[1];
  }
}

}  // namespace

extern "C" {

void* qe_tree_find(const QeTreeNode* root, const void* key, Compare compare, void* neighbours[2]) {
  const QeTreeNode* t = root;
  while (t) {
    prefetch_children(t);
    const int v = compare(key, t->element);
    if (v == 0) {
      if (neighbours) record_adjacent(t, neighbours);
      return t->element;
    }
    const int side = v > 0;
    if (neighbours) neighbours[1 - side] = t->element;
    t = t->links[side];
  }
  return nullptr;
}

void* qe_tree_insert(QeTreeNode** link, void* key, Compare compare, QeTreeNode** node_slot) {
  // A linked element is never null: qe_tree_find answers null for "absent" and
  // an insertion answers an element already present by returning it.
  if (!key) return nullptr;
  return *node_slot ? insert_element(link, key, compare, node_slot)
                    : remove_element(link, key, compare, node_slot);
}

void qe_tree_destroy(QeTreeNode* root) { destroy(root); }

void qe_tree_enumerate(QeTreeNode* root, void* opaque, Callback range, Callback visit) {
  enumerate(root, opaque, range, visit);
}

}  // extern "C"
