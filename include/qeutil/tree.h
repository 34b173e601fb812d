/** @file
 * Balanced (AVL) search tree of caller-owned elements.
 *
 * A tree is a pointer to its root node, null when empty, held by the caller. The
 * tree stores element pointers in an order defined by the caller's comparison
 * function and never looks inside the elements. It never allocates: the caller
 * hands in a node with every insertion and gets one back with every removal, so
 * no operation can fail.
 *
 * Nodes come from this library's allocator:
 *
 * @code
 *   QeTreeNode *spare = qe_malloc((uint32_t)qe_tree_node_size);
 *   qe_tree_insert(&root, element, compare, &spare);
 *   if (spare != NULL) ...   // an equal element was already there; spare is unused
 *
 *   QeTreeNode *gone = NULL;
 *   qe_tree_insert(&root, key, compare, &gone);
 *   qe_free(gone);           // null when nothing equal to key was in the tree
 * @endcode
 *
 * @par Comparison functions
 * A comparison function, as taken by qe_tree_find and qe_tree_insert, returns a
 * negative value when `a` orders before `b`, 0 when they are equal and a
 * positive value when `a` orders after `b`; only the sign matters. It must be a
 * consistent total order over all elements and keys, must return 0 for an
 * element compared with itself, and must accept a key on either side:
 * qe_tree_find calls it as (key, element), qe_tree_insert as (element, key).
 *
 * @par Thread safety
 * Lookups and enumerations only read the tree, so any number of them may run at
 * once on a tree that nobody modifies; insertion, removal and destruction need
 * the tree to themselves.
 *
 * @par Undefined behaviour
 * A comparison that is not such an order, a node that did not come from this
 * library's allocator with qe_tree_node_size bytes, a node that is still linked
 * into a tree handed in again, and a change to the tree from inside a
 * comparison, range or visit function. */
#ifndef QEUTIL_TREE_H
#define QEUTIL_TREE_H

#include <stdint.h>

#include "qeutil/api.h"

QE_BEGIN_DECLS

/** QeTreeNode is one node of a tree. Its layout is private; callers allocate
 * nodes of qe_tree_node_size bytes with qe_malloc or qe_mallocz and never read
 * or write them. */
typedef struct QeTreeNode QeTreeNode;

/** qe_tree_node_size is the size of a QeTreeNode in bytes on this target (16 with
 * 4-byte pointers, 32 with 8-byte pointers). */
QE_DATA extern const int32_t qe_tree_node_size;

/** qe_tree_find returns the element of the tree at `root` (null for the empty
 * tree) that compares equal to `key`, or null when there is none.
 *
 * When `neighbours` is not null, neighbours[0] receives the largest element
 * ordered before `key` and neighbours[1] the smallest element ordered after it,
 * whether or not `key` itself is present. An entry is written only when such an
 * element exists, so the caller sets both (normally to null) beforehand. */
QE_API void *qe_tree_find(const QeTreeNode *root, const void *key,
                          int (*compare)(const void *a, const void *b), void *neighbours[2]);

/** qe_tree_insert inserts into or removes from the tree whose root pointer is at
 * `link`; the value of `*node_slot` on entry selects which. `key` must not be
 * null: with a null `key` nothing changes, `*node_slot` included, and the
 * result is null.
 *
 * Insertion, `*node_slot` pointing to a spare node from qe_malloc: if an element
 * equal to `key` is already in the tree, that element is returned and nothing
 * changes, `*node_slot` included (the spare node is still the caller's).
 * Otherwise the spare node is linked into the tree holding `key`, `*node_slot`
 * is set to null and the result is null or `key`. Success is told by
 * `*node_slot` having become null.
 *
 * Removal, `*node_slot` null: if an element equal to `key` is in the tree, it is
 * removed and `*node_slot` receives a node unlinked from the tree, which the
 * caller releases with qe_free or hands to a later insertion. It need not be
 * the node that held the removed element, and it comes back zero-filled. The
 * result is then the removed element (which the tree never touches, so the
 * caller may release it). When no element equals `key`, the tree is unchanged,
 * `*node_slot` stays null and the result is `key`. */
QE_API void *qe_tree_insert(QeTreeNode **link, void *key,
                            int (*compare)(const void *a, const void *b), QeTreeNode **node_slot);

/** qe_tree_destroy releases every node of the tree at `root` (null does nothing)
 * with qe_free. The elements are not touched. The caller's root pointer is stale
 * afterwards. */
QE_API void qe_tree_destroy(QeTreeNode *root);

/** qe_tree_enumerate calls `visit` with `opaque` and each element of the tree at
 * `root`, in ascending order; the result of `visit` is ignored.
 *
 * With a `range` function, only the elements for which range(opaque, element)
 * returns 0 are visited: it returns a negative value for an element that lies
 * before the wanted range and a positive value for one after it. The range must
 * be contiguous in the tree's order; subtrees that lie wholly outside it are not
 * entered. A null `range` visits every element. */
QE_API void qe_tree_enumerate(QeTreeNode *root, void *opaque,
                              int (*range)(void *opaque, void *element),
                              int (*visit)(void *opaque, void *element));

QE_END_DECLS

#endif /* QEUTIL_TREE_H */
