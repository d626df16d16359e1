// A growable block of the C heap: formatting buffers, registry reads, file
// images. Appends and assignments double the block; SetSize and Reserve grow
// it to the exact size asked for. The smallest block is 20 bytes.
#pragma once

#include "ce/types.h"

class ByteBuffer {
 public:
  static constexpr DWORD kMinimumCapacity = 20;

  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // Makes the capacity at least need; raises MVException 50 when the buffer
  // has no storage afterwards.
  void Grow(DWORD need, bool doubling);
  BYTE* SetSize(DWORD n);
  BYTE* Assign(const void* bytes, DWORD n);
  BYTE* Append(const void* bytes, DWORD n);
  void Reserve(DWORD n);
  void Clear(bool release);

  BYTE* GetData() const { return m_data; }
  DWORD GetCapacity() const { return m_capacity; }
  DWORD GetSize() const { return m_size; }

 private:
  BYTE* m_data = nullptr;
  DWORD m_capacity = 0;
  DWORD m_size = 0;
};
