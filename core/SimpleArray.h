// The growable array of the system's object lists: one element more per
// addition, no spare room. An array of object pointers never deletes what its
// elements point at; the owning class deletes them before clearing the array.
#pragma once

#include <cstdlib>
#include <new>
#include <utility>

template <typename T>
class SimpleArray {
 public:
  SimpleArray() = default;
  SimpleArray(const SimpleArray&) = delete;
  SimpleArray& operator=(const SimpleArray&) = delete;
  virtual ~SimpleArray() { RemoveAll(); }

  // Appends a copy of element; false, leaving the array unchanged, when the
  // new block cannot be allocated.
  bool Add(const T& element) {
    T* block = static_cast<T*>(std::malloc(sizeof(T) * (static_cast<size_t>(m_count) + 1)));
    if (block == nullptr) return false;
    // The element may live in this array, so it is placed before the old
    // block goes.
    new (block + m_count) T(element);
    MoveInto(block, 0, 0, m_count);
    std::free(m_block);
    m_block = block;
    ++m_count;
    return true;
  }

  // Removes element i and closes the gap; false when i is out of range or the
  // new block cannot be allocated.
  bool RemoveAt(int i) {
    if (i < 0 || i >= m_count) return false;
    T* block = nullptr;
    if (m_count > 1) {
      block = static_cast<T*>(std::malloc(sizeof(T) * (static_cast<size_t>(m_count) - 1)));
      if (block == nullptr) return false;
    }
    m_block[i].~T();
    MoveInto(block, 0, 0, i);
    MoveInto(block, i, i + 1, m_count - i - 1);
    std::free(m_block);
    m_block = block;
    --m_count;
    return true;
  }

  void RemoveAll() {
    for (int i = 0; i < m_count; ++i) m_block[i].~T();
    std::free(m_block);
    m_block = nullptr;
    m_count = 0;
  }

  // No range check: callers keep i between 0 and GetSize() - 1.
  T& GetAt(int i) const { return m_block[i]; }
  T* ElementAt(int i) const { return m_block + i; }
  T& operator[](int i) const { return m_block[i]; }
  int GetSize() const { return m_count; }

 private:
  // Moves count elements from the old block at from to block at to, leaving
  // the old slots destroyed.
  void MoveInto(T* block, int to, int from, int count) {
    for (int k = 0; k < count; ++k) {
      new (block + to + k) T(std::move(m_block[from + k]));
      m_block[from + k].~T();
    }
  }

  int m_count = 0;
  T* m_block = nullptr;
};
