/*
 * Keeps bytes in one block of the C heap; writers let Grow secure the room before they copy or set
 * the size, so its exception leaves the old content in place.
 */
#include "core/ByteBuffer.h"

#include <cstdlib>
#include <cstring>

#include "core/MVException.h"

ByteBuffer::ByteBuffer(const ByteBuffer& other) {
  if (other.m_data != nullptr) Assign(other.m_data, other.m_size);
}

ByteBuffer::~ByteBuffer() { std::free(m_data); }

void ByteBuffer::Grow(DWORD need, bool doubling) {
  if (need > m_capacity) {
    DWORD capacity = need;
    // Doubles the need, not the old capacity: appending 10 bytes to a full block of 20 needs 30
    // and allocates 60.
    if (m_data != nullptr && doubling) capacity = need * 2;
    if (capacity < kMinimumCapacity) capacity = kMinimumCapacity;
    void* grown = std::realloc(m_data, capacity);
    // A failed realloc leaves the old block valid, so the members change only on success.
    if (grown != nullptr) {
      m_data = static_cast<BYTE*>(grown);
      m_capacity = capacity;
    }
  }
  // A block that could not grow is as unusable as none: callers write need
  // bytes into it.
  if (m_data == nullptr || m_capacity < need) throw MVException(MVERR_BUFFER_GROW, 0);
}

BYTE* ByteBuffer::SetSize(DWORD n) {
  Grow(n, false);
  m_size = n;
  return m_data;
}

BYTE* ByteBuffer::Assign(const void* bytes, DWORD n) {
  Grow(n, true);
  if (n > 0) std::memmove(m_data, bytes, n);
  m_size = n;
  return m_data;
}

BYTE* ByteBuffer::Append(const void* bytes, DWORD n) {
  Grow(m_size + n, true);
  if (n > 0) std::memmove(m_data + m_size, bytes, n);
  m_size += n;
  return m_data;
}

void ByteBuffer::Reserve(DWORD n) { Grow(n, false); }

void ByteBuffer::Clear(bool release) {
  m_size = 0;
  if (release) {
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
  }
}
