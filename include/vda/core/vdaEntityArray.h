// vdaEntityArray: a growable array an entity holds (a point set's points, a
// curve's segments), its block taken from the chunks of the current file.
//
// It reads and grows like coDynArr: non-const `operator[]` at or past the
// end extends the array with value-initialised elements. A small block then
// costs no allocator header and goes with its file's chunks; a large one
// comes from the global allocator.
#ifndef VDA_CORE_VDAENTITYARRAY_H
#define VDA_CORE_VDAENTITYARRAY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "vda/host/export.h"

/// A block of `bytes` for an entity's data, null when it cannot be had.
VDA_API void* vda_take_entity_block(std::size_t bytes) noexcept;
/// Gives back a block vda_take_entity_block gave for `bytes`.
VDA_API void vda_give_back_entity_block(void* block, std::size_t bytes) noexcept;

template <class T>
class vdaEntityArray {
  static_assert(std::is_nothrow_move_constructible<T>::value, "elements move when the block grows");
  static_assert(alignof(T) <= alignof(std::max_align_t), "blocks are aligned for the usual types only");

 public:
  vdaEntityArray() = default;
  vdaEntityArray(const vdaEntityArray& other) {
    if (other.m_size == 0) return;
    if (!reserve(other.m_size)) throw std::bad_alloc();
    for (const T& item : other) append(item);
  }
  vdaEntityArray(vdaEntityArray&& other) noexcept { swap(other); }
  vdaEntityArray& operator=(const vdaEntityArray& other) {
    if (this != &other) {
      vdaEntityArray copy(other);
      swap(copy);
    }
    return *this;
  }
  vdaEntityArray& operator=(vdaEntityArray&& other) noexcept {
    if (this != &other) {
      vdaEntityArray gone(std::move(other));
      swap(gone);
    }
    return *this;
  }
  ~vdaEntityArray() { release(); }

  int size() const noexcept { return m_size; }
  int capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_size == 0; }

  /// Makes room for n elements; 1 on success, 0 when it cannot.
  int reserve(long long n) noexcept {
    if (n <= m_capacity) return 1;
    if (static_cast<unsigned long long>(n) > static_cast<unsigned long long>(max_size)) return 0;
    const std::size_t count = static_cast<std::size_t>(n);
    T* items = static_cast<T*>(vda_take_entity_block(count * sizeof(T)));
    if (!items) return 0;
    for (int i = 0; i < m_size; ++i) {
      new (items + i) T(std::move(m_items[i]));
      m_items[i].~T();
    }
    vda_give_back_entity_block(m_items, static_cast<std::size_t>(m_capacity) * sizeof(T));
    m_items = items;
    m_capacity = static_cast<int>(count);
    return 1;
  }

  /// Element i; extends the array when i is at or past the end. i >= 0.
  T& operator[](int i) {
    if (i >= m_size) resize(i + 1);
    return m_items[i];
  }
  /// Element i, no range check.
  const T& operator[](int i) const { return m_items[i]; }

  void append(const T& value) {
    T copy(value);  // value may be an element that growing moves
    append(std::move(copy));
  }
  void append(T&& value) {
    if (m_size == m_capacity) grow(m_size + 1);
    new (m_items + m_size) T(std::move(value));
    ++m_size;
  }
  /// Cuts or grows the array to n elements (new ones value-initialised);
  /// cutting keeps the storage. Throws std::bad_alloc when it cannot grow.
  void resize(int n) {
    if (n < 0) n = 0;
    if (n > m_capacity) grow(n);
    for (; m_size < n; ++m_size) new (m_items + m_size) T();
    while (m_size > n) m_items[--m_size].~T();
  }
  void clear() noexcept {
    while (m_size > 0) m_items[--m_size].~T();
  }

  T* data() noexcept { return m_items; }
  const T* data() const noexcept { return m_items; }
  T* begin() noexcept { return m_items; }
  T* end() noexcept { return m_items + m_size; }
  const T* begin() const noexcept { return m_items; }
  const T* end() const noexcept { return m_items + m_size; }

  void swap(vdaEntityArray& other) noexcept {
    std::swap(m_items, other.m_items);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
  }

 private:
  // Counts are ints, and the block's bytes must fit a std::ptrdiff_t.
  static constexpr long long max_size = static_cast<long long>(PTRDIFF_MAX / sizeof(T)) < 0x7fffffffLL
                                            ? static_cast<long long>(PTRDIFF_MAX / sizeof(T))
                                            : 0x7fffffffLL;
  // Geometric growth, so that one-past-the-end indexing stays linear.
  void grow(int needed) {
    const long long doubled = 2LL * m_capacity;
    if (!reserve(doubled > needed && doubled <= max_size ? doubled : needed)) throw std::bad_alloc();
  }
  void release() noexcept {
    clear();
    vda_give_back_entity_block(m_items, static_cast<std::size_t>(m_capacity) * sizeof(T));
    m_items = nullptr;
    m_capacity = 0;
  }

  T* m_items = nullptr;
  int m_size = 0;
  int m_capacity = 0;
};

#endif
