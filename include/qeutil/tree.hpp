/** @file
 * A typed ordered set over the balanced search tree: qe::Tree.
 *
 * qe::Tree<T, Less> keeps pointers to elements that the caller owns, ordered by
 * the stateless comparison Less (std::less<T> unless said otherwise), in the
 * library's AVL tree. It allocates the nodes itself, one an element, and
 * releases them when it is destroyed; the elements are never copied, moved or
 * released, so each must stay where it is while it is in the tree.
 *
 * @code
 *   std::vector<Stream> streams = ...;            // not resized while in the tree
 *   qe::Tree<Stream, ById> by_id;
 *   for (Stream& s : streams) by_id.insert(s);
 *   if (Stream* s = by_id.find(Stream{42})) ...
 *   by_id.for_each([](Stream& s) { ... });        // in ascending order
 * @endcode
 *
 * The C tree calls its comparison through a plain function pointer without a
 * pointer of the caller's, so Less must be an empty, default-constructible
 * type, such as std::less<> or a lambda without captures; the functions given
 * to for_each and for_each_in may hold any state. Less(a, b) must be a strict
 * weak order, as for std::set.
 *
 * @par Thread safety
 * Lookups and enumerations only read the tree: any number may run at once on a
 * tree that nobody changes. insert, erase and destruction need the tree to
 * themselves. */
#ifndef QEUTIL_TREE_HPP
#define QEUTIL_TREE_HPP

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "qeutil/memory.h"
#include "qeutil/tree.h"

namespace qe {

/** Tree is an ordered set of pointers to caller-owned elements of type T,
 * ordered by Less, over qe_tree_insert and the other C functions. Movable, not
 * copyable; destroying it releases its nodes, not the elements. */
template <class T, class Less = std::less<T>>
  requires std::is_empty_v<Less> && std::default_initializable<Less> &&
           std::predicate<const Less&, const T&, const T&>
class Tree {
 public:
  /** InsertResult tells what insert did. */
  struct InsertResult {
    T* element;    /**< the element in the tree equal to the one given; null when memory was short */
    bool inserted; /**< true when the given element went in */
  };

  /** Tree() is the empty tree. */
  Tree() noexcept = default;

  /** Moving takes the elements; `other` is left empty. */
  Tree(Tree&& other) noexcept
      : root_(std::exchange(other.root_, nullptr)),
        spare_(std::exchange(other.spare_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}

  /** Moving takes the elements, releasing this tree's nodes; `other` is left empty. */
  Tree& operator=(Tree&& other) noexcept {
    if (this != &other) {
      release();
      root_ = std::exchange(other.root_, nullptr);
      spare_ = std::exchange(other.spare_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  /** The destructor releases every node (qe_tree_destroy); the elements stay. */
  ~Tree() { release(); }

  /** insert(element) adds `element` unless an equal one is in the tree already,
   * and returns the element in the tree equal to it. When no node can be
   * allocated, nothing changes and the result's element is null. */
  InsertResult insert(T& element) noexcept {
    if (!spare_) spare_ = static_cast<QeTreeNode*>(qe_mallocz(static_cast<std::uint32_t>(qe_tree_node_size)));
    if (!spare_) return {nullptr, false};
    void* present = qe_tree_insert(&root_, to_void(element), &compare, &spare_);
    if (spare_) return {static_cast<T*>(present), false};
    ++size_;
    return {std::addressof(element), true};
  }

  /** A temporary would be gone before the tree is next used, so insert takes
   * none, also where T is const. */
  InsertResult insert(const T&&) = delete;

  /** erase(key) removes the element equal to `key` and returns it, or returns
   * null when there is none. */
  T* erase(const T& key) noexcept {
    QeTreeNode* released = nullptr;
    // A removal returns the removed element; `key` itself is only compared.
    void* const removed = qe_tree_insert(&root_, to_void(key), &compare, &released);
    if (!released) return nullptr;
    --size_;
    // The node that comes back serves the next insertion.
    if (!spare_)
      spare_ = released;
    else
      qe_free(released);
    return static_cast<T*>(removed);
  }

  /** find(key) returns the element equal to `key`, or null. With a transparent
   * Less, such as std::less<>, `key` may be of any type it compares with T. */
  template <class Key = T>
    requires std::predicate<const Less&, const Key&, const T&> && std::predicate<const Less&, const T&, const Key&>
  [[nodiscard]] T* find(const Key& key) const noexcept {
    return static_cast<T*>(qe_tree_find(root_, std::addressof(key), &compare_key<Key>, nullptr));
  }

  /** neighbours(key) returns the largest element ordered before `key` and the
   * smallest ordered after it, each null where there is none, whether or not
   * an element equal to `key` is in the tree. */
  template <class Key = T>
    requires std::predicate<const Less&, const Key&, const T&> && std::predicate<const Less&, const T&, const Key&>
  [[nodiscard]] std::pair<T*, T*> neighbours(const Key& key) const noexcept {
    void* around[2] = {nullptr, nullptr};
    qe_tree_find(root_, std::addressof(key), &compare_key<Key>, around);
    return {static_cast<T*>(around[0]), static_cast<T*>(around[1])};
  }

  /** for_each(visit) calls visit(element) for every element, in ascending order.
   * `visit` must not change the tree, nor throw: the C code it is called from
   * cannot pass an exception on. */
  template <class Visit>
    requires std::invocable<Visit&, T&>
  void for_each(Visit&& visit) const {
    // The C code passes on a pointer to void: the address of a pointer to the
    // callable is one whatever the callable is (const, or a function).
    std::remove_reference_t<Visit>* visitor = std::addressof(visit);
    qe_tree_enumerate(root_, &visitor, nullptr, &visit_element<std::remove_reference_t<Visit>>);
  }

  /** for_each_in(range, visit) calls visit(element), in ascending order, for the
   * elements e for which range(e) returns 0; range(e) returns a negative number
   * for an element before the wanted run and a positive one for an element
   * after it. Subtrees outside the run are not entered. Neither function may
   * change the tree or throw. */
  template <class Range, class Visit>
    requires std::invocable<Visit&, T&> && std::convertible_to<std::invoke_result_t<Range&, const T&>, int>
  void for_each_in(Range&& range, Visit&& visit) const {
    using Pair = RangeVisit<std::remove_reference_t<Range>, std::remove_reference_t<Visit>>;
    Pair both{std::addressof(range), std::addressof(visit)};
    qe_tree_enumerate(root_, &both, &in_range<Pair>, &visit_in_range<Pair>);
  }

  /** size() returns the number of elements. */
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  /** empty() tells whether the tree holds no element. */
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

 private:
  template <class Range, class Visit>
  struct RangeVisit {
    Range* range;
    Visit* visit;
  };

  static void* to_void(const T& element) noexcept {
    return const_cast<void*>(static_cast<const void*>(std::addressof(element)));
  }

  // A strict weak order as the sign that the C tree wants.
  template <class A, class B>
  static int three_way(const A& a, const B& b) noexcept {
    const Less less{};
    if (less(a, b)) return -1;
    return less(b, a) ? 1 : 0;
  }

  static int compare(const void* a, const void* b) noexcept {
    return three_way(*static_cast<const T*>(a), *static_cast<const T*>(b));
  }

  // qe_tree_find passes the key first and an element second.
  template <class Key>
  static int compare_key(const void* key, const void* element) noexcept {
    return three_way(*static_cast<const Key*>(key), *static_cast<const T*>(element));
  }

  template <class Visit>
  static int visit_element(void* visitor, void* element) {
    std::invoke(**static_cast<Visit**>(visitor), *static_cast<T*>(element));
    return 0;
  }

  template <class Pair>
  static int in_range(void* both, void* element) {
    return static_cast<int>(std::invoke(*static_cast<Pair*>(both)->range, std::as_const(*static_cast<T*>(element))));
  }

  template <class Pair>
  static int visit_in_range(void* both, void* element) {
    std::invoke(*static_cast<Pair*>(both)->visit, *static_cast<T*>(element));
    return 0;
  }

  void release() noexcept {
    qe_tree_destroy(root_);
    qe_free(spare_);
    root_ = nullptr;
    spare_ = nullptr;
    size_ = 0;
  }

  QeTreeNode* root_ = nullptr;
  QeTreeNode* spare_ = nullptr;  // a zero-filled node for the next insertion
  std::size_t size_ = 0;
};

}  // namespace qe

#endif  // QEUTIL_TREE_HPP
