// The container families the library builds on: growable arrays, paged
// arrays whose elements never move, hash tables keyed by utString, and
// stacks. Each is a template; the library names its instances by gluing the
// element type to the family (doublecoDynArr, intcoStack, ...).
//
// None of them throws across the library's interface: `reserve` reports an
// allocation it cannot make by returning 0.
#ifndef VDA_HOST_CONTAINERS_H
#define VDA_HOST_CONTAINERS_H

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vda/host/export.h"
#include "vda/host/utString.h"

/// Byte hash (FNV-1a) over a memory block.
VDA_API unsigned int co_hash(const void* data, std::size_t length) noexcept;
/// Hash of a string's bytes.
VDA_API unsigned int co_hash(const utString& text) noexcept;

/// Growable contiguous array. Non-const `operator[]` at or past the end
/// extends the array to index + 1 with value-initialised elements. When
/// storage moves, elements are moved or copied through their own
/// constructors, so self-registering elements (references) stay registered.
template <class T>
class coDynArr {
 public:
  coDynArr() = default;

  int size() const noexcept { return static_cast<int>(m_items.size()); }
  int capacity() const noexcept { return static_cast<int>(m_items.capacity()); }
  bool empty() const noexcept { return m_items.empty(); }

  /// Makes room for n elements; 1 on success, 0 when it cannot.
  int reserve(long long n) noexcept {
    if (n <= 0) return 1;
    if (static_cast<unsigned long long>(n) > m_items.max_size()) return 0;
    try {
      m_items.reserve(static_cast<std::size_t>(n));
    } catch (...) {
      return 0;
    }
    return 1;
  }

  /// Element i; extends the array when i is at or past the end. i >= 0.
  T& operator[](int i) {
    const std::size_t index = static_cast<std::size_t>(i);
    if (index >= m_items.size()) grow_to(index + 1);
    return m_items[index];
  }
  /// Element i, no range check.
  const T& operator[](int i) const { return m_items[static_cast<std::size_t>(i)]; }

  void append(const T& value) { m_items.push_back(value); }
  void append(T&& value) { m_items.push_back(std::move(value)); }
  void remove_last() { m_items.pop_back(); }
  /// Cuts or grows the array to n elements (new ones value-initialised);
  /// cutting keeps the storage.
  void resize(int n) { m_items.resize(n > 0 ? static_cast<std::size_t>(n) : 0); }
  void clear() noexcept { m_items.clear(); }

  T* data() noexcept { return m_items.data(); }
  const T* data() const noexcept { return m_items.data(); }
  typename std::vector<T>::iterator begin() noexcept { return m_items.begin(); }
  typename std::vector<T>::iterator end() noexcept { return m_items.end(); }
  typename std::vector<T>::const_iterator begin() const noexcept { return m_items.begin(); }
  typename std::vector<T>::const_iterator end() const noexcept { return m_items.end(); }

 private:
  // std::vector grows its storage geometrically, so repeated one-past-the-end
  // indexing stays linear overall.
  void grow_to(std::size_t n) { m_items.resize(n); }

  std::vector<T> m_items;
};

/// Read-only view of one axis of values held by a coAxisArrays: valid until
/// its owner changes. It reads like the const side of doublecoDynArr and
/// converts to one (a copy) for code that wants an array of its own.
class coRealView {
 public:
  coRealView() = default;
  coRealView(const double* values, int size, int room) noexcept : m_values(values), m_size(size), m_room(room) {}
  /// The whole of an array, valid until the array changes.
  coRealView(const coDynArr<double>& array) noexcept
      : m_values(array.data()), m_size(array.size()), m_room(array.capacity()) {}

  int size() const noexcept { return m_size; }
  /// The room its owner holds for this axis, at least size().
  int capacity() const noexcept { return m_room; }
  bool empty() const noexcept { return m_size == 0; }
  /// Value i, no range check.
  const double& operator[](int i) const noexcept { return m_values[i]; }
  const double* data() const noexcept { return m_values; }
  const double* begin() const noexcept { return m_values; }
  const double* end() const noexcept { return m_values + m_size; }

  operator coDynArr<double>() const {
    coDynArr<double> copy;
    copy.reserve(m_size);
    for (double value : *this) copy.append(value);
    return copy;
  }

 private:
  const double* m_values = nullptr;
  int m_size = 0;
  int m_room = 0;
};

/// `Axes` arrays of doubles in one block (a segment's x, y and z
/// coefficients): one allocation where an array per axis costs one each.
/// Every axis has its own length and all share the same room.
template <int Axes>
class coAxisArrays {
  static_assert(Axes >= 1, "at least one axis");

 public:
  coAxisArrays() = default;
  coAxisArrays(const coAxisArrays& other) { copy_from(other); }
  coAxisArrays(coAxisArrays&& other) noexcept { take(other); }
  coAxisArrays& operator=(const coAxisArrays& other) {
    if (this != &other) {
      coAxisArrays copy(other);
      swap(copy);
    }
    return *this;
  }
  coAxisArrays& operator=(coAxisArrays&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~coAxisArrays() { release(); }

  int size(int axis) const noexcept { return m_sizes[static_cast<std::size_t>(axis)]; }
  /// Values each axis can hold before the block moves.
  int room() const noexcept { return m_room; }
  coRealView axis(int axis) const noexcept { return coRealView(axis_begin(axis), size(axis), m_room); }
  double& at(int axis, int i) noexcept { return m_values[static_cast<std::size_t>(axis) * m_room + i]; }
  double at(int axis, int i) const noexcept { return m_values[static_cast<std::size_t>(axis) * m_room + i]; }

  /// Room for n values per axis, the values kept; 1 on success, 0 when the
  /// memory cannot be had (nothing changes then).
  int reserve(int n) noexcept {
    if (n <= 0 || n <= m_room) return 1;
    if (static_cast<unsigned long long>(n) * Axes > PTRDIFF_MAX / sizeof(double)) return 0;
    double* values = new (std::nothrow) double[static_cast<std::size_t>(n) * Axes];
    if (values == nullptr) return 0;
    if (m_values != nullptr)
      for (int a = 0; a < Axes; ++a)
        for (int i = 0; i < m_sizes[a]; ++i) values[static_cast<std::size_t>(a) * n + i] = at(a, i);
    delete[] m_values;
    m_values = values;
    m_room = n;
    return 1;
  }
  /// Brings one axis to n values, new ones 0 (none for a negative n);
  /// cutting keeps the room. Growing past the room at least doubles it, so
  /// growing one by one stays linear. 0 when memory runs out.
  int resize(int axis, int n) noexcept {
    if (n < 0) n = 0;
    if (n > m_room && !reserve(grown_room(n))) return 0;
    int& size = m_sizes[static_cast<std::size_t>(axis)];
    for (int i = size; i < n; ++i) at(axis, i) = 0.0;
    size = n;
    return 1;
  }
  /// Every axis at n values, as resize does each.
  int resize_all(int n) noexcept {
    for (int a = 0; a < Axes; ++a)
      if (!resize(a, n)) return 0;
    return 1;
  }
  /// Appends a value to an axis whose room is not full.
  void append_within_room(int axis, double value) noexcept {
    int& size = m_sizes[static_cast<std::size_t>(axis)];
    at(axis, size++) = value;
  }
  /// One axis empty; the room stays.
  void clear(int axis) noexcept { m_sizes[static_cast<std::size_t>(axis)] = 0; }

  /// The length of the longest axis: the room per axis move_into gives.
  int longest() const noexcept {
    int most = 0;
    for (int a = 0; a < Axes; ++a) most = m_sizes[a] > most ? m_sizes[a] : most;
    return most;
  }
  /// Moves the values into `storage`, room for longest() values per axis,
  /// which the caller owns (several arrays may share one block): the block
  /// held so far is freed. From then on the arrays must be made to forget
  /// the storage before they grow, are assigned or go.
  void move_into(double* storage) noexcept {
    const int room = longest();
    for (int a = 0; a < Axes; ++a)
      for (int i = 0; i < m_sizes[a]; ++i) storage[static_cast<std::size_t>(a) * room + i] = at(a, i);
    delete[] m_values;
    m_values = storage;
    m_room = room;
  }
  /// Lets go of storage given by move_into without freeing it: every axis
  /// empty, no room.
  void forget() noexcept {
    m_values = nullptr;
    m_room = 0;
    m_sizes.fill(0);
  }

  void swap(coAxisArrays& other) noexcept {
    std::swap(m_values, other.m_values);
    std::swap(m_room, other.m_room);
    std::swap(m_sizes, other.m_sizes);
  }

 private:
  const double* axis_begin(int axis) const noexcept {
    return m_values == nullptr ? nullptr : m_values + static_cast<std::size_t>(axis) * m_room;
  }
  int grown_room(int n) const noexcept {
    const long long doubled = 2LL * m_room;
    return doubled > n && doubled <= INT_MAX ? static_cast<int>(doubled) : n;
  }
  void copy_from(const coAxisArrays& other) {
    int longest = 0;
    for (int a = 0; a < Axes; ++a) longest = other.m_sizes[a] > longest ? other.m_sizes[a] : longest;
    if (longest == 0) return;
    m_values = new double[static_cast<std::size_t>(longest) * Axes];
    m_room = longest;
    m_sizes = other.m_sizes;
    for (int a = 0; a < Axes; ++a)
      for (int i = 0; i < m_sizes[a]; ++i) at(a, i) = other.at(a, i);
  }
  void take(coAxisArrays& other) noexcept {
    m_values = other.m_values;
    m_room = other.m_room;
    m_sizes = other.m_sizes;
    other.m_values = nullptr;
    other.m_room = 0;
    other.m_sizes.fill(0);
  }
  void release() noexcept {
    delete[] m_values;
    m_values = nullptr;
  }

  double* m_values = nullptr;
  int m_room = 0;
  std::array<int, Axes> m_sizes{};
};

/// Paged array: elements live in pages and never move once created.
/// Indexing at or past the end extends it. The first 2^PageBits elements sit
/// in pages that start at four entries and double, so a short array costs
/// little (a set of one member, of which a file may hold a million); from
/// there on every page holds 2^PageBits entries.
template <class T, int PageBits = 8>
class coPageArr {
  static_assert(PageBits >= 2 && PageBits <= 24, "pages of 4 to 2^24 entries");

 public:
  static constexpr int page_size = 1 << PageBits;

  coPageArr() = default;
  coPageArr(const coPageArr& other) { *this = other; }
  coPageArr& operator=(const coPageArr& other) {
    if (this == &other) return *this;
    clear();
    for (int i = 0; i < other.size(); ++i) (*this)[i] = other[i];
    return *this;
  }

  int size() const noexcept { return m_size; }

  T& operator[](int i) {
    if (i >= m_size) grow_to(i + 1);
    const Place at = place(i);
    return m_pages[at.page][at.offset];
  }
  const T& operator[](int i) const {
    const Place at = place(i);
    return m_pages[at.page][at.offset];
  }

  void clear() noexcept {
    m_pages.clear();
    m_size = 0;
  }

 private:
  static constexpr int first_bits = 2;
  // Pages 0 .. small_pages - 1 hold 4, 4, 8, ..., page_size / 2 entries and
  // together the first page_size elements.
  static constexpr std::size_t small_pages = PageBits - first_bits + 1;

  struct Place {
    std::size_t page, offset;
  };

  static Place place(int i) noexcept {
    const std::size_t index = static_cast<std::size_t>(i);
    if (index >= static_cast<std::size_t>(page_size))
      return {small_pages - 1 + (index >> PageBits), index & static_cast<std::size_t>(page_size - 1)};
    if (index < (std::size_t(1) << first_bits)) return {0, index};
    int high = first_bits;  // the highest set bit of index
    while ((index >> (high + 1)) != 0) ++high;
    return {static_cast<std::size_t>(high - first_bits + 1), index - (std::size_t(1) << high)};
  }

  static std::size_t page_length(std::size_t page) noexcept {
    if (page >= small_pages) return static_cast<std::size_t>(page_size);
    return std::size_t(1) << (page == 0 ? first_bits : first_bits + page - 1);
  }

  void grow_to(int n) {
    const std::size_t pages_needed = place(n - 1).page + 1;
    while (m_pages.size() < pages_needed) m_pages.push_back(std::make_unique<T[]>(page_length(m_pages.size())));
    m_size = n;
  }

  std::vector<std::unique_ptr<T[]>> m_pages;
  int m_size = 0;
};

struct coStringHash {
  std::size_t operator()(const utString& s) const noexcept { return co_hash(s); }
};

/// Hash table from utString keys (exact, case-sensitive) to values.
template <class V>
class coTable {
 public:
  int size() const noexcept { return static_cast<int>(m_map.size()); }
  /// 1 when the key is present.
  int member(const utString& key) const { return m_map.find(key) != m_map.end(); }
  /// Copies the value of a present key into `value`; 0 when absent.
  int read(const utString& key, V& value) const {
    auto it = m_map.find(key);
    if (it == m_map.end()) return 0;
    value = it->second;
    return 1;
  }
  /// Pointer to the value of a present key, or null.
  const V* find(const utString& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
  }
  V* find(const utString& key) {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
  }
  /// The value of the key, inserted value-initialised when absent.
  V& operator[](const utString& key) { return m_map[key]; }
  /// 1 when a key was removed.
  int remove(const utString& key) { return static_cast<int>(m_map.erase(key)); }
  void clear() noexcept { m_map.clear(); }

  auto begin() noexcept { return m_map.begin(); }
  auto end() noexcept { return m_map.end(); }
  auto begin() const noexcept { return m_map.begin(); }
  auto end() const noexcept { return m_map.end(); }

 private:
  std::unordered_map<utString, V, coStringHash> m_map;
};

/// Last-in, first-out stack.
template <class T>
class coStack {
 public:
  int size() const noexcept { return static_cast<int>(m_items.size()); }
  bool empty() const noexcept { return m_items.empty(); }
  void insert_first(const T& value) { m_items.push_back(value); }
  void insert_first(T&& value) { m_items.push_back(std::move(value)); }
  /// Removes the top element; nothing on an empty stack.
  void remove_first() {
    if (!m_items.empty()) m_items.pop_back();
  }
  /// The top element; the stack must not be empty.
  T& first() { return m_items.back(); }
  const T& first() const { return m_items.back(); }
  void clear() noexcept { m_items.clear(); }

 private:
  std::vector<T> m_items;
};

using doublecoDynArr = coDynArr<double>;
using charcoDynArr = coDynArr<char>;
using intcoDynArr = coDynArr<int>;
using utStringcoDynArr = coDynArr<utString>;
using intcoStack = coStack<int>;
using utStringcoStack = coStack<utString>;
using utStringintcoTable = coTable<int>;

#endif
