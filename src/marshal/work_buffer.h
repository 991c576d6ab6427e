#pragma once
// Memory for bytes a background job takes along (a copy of its input).
// Jobs are made and destroyed on the JavaScript thread, so that thread keeps
// the last areas given back and hands them out again: fresh memory costs a
// page fault per 4 KiB, several times the copy itself, and the system's
// allocator returns large areas to the system as soon as they are freed.

#include <cstddef>
#include <cstdint>

#include "codec/byte_buffer.h"

namespace snapframe::marshal {

class WorkBuffer {
 public:
  WorkBuffer() = default;
  WorkBuffer(WorkBuffer&&) noexcept = default;
  WorkBuffer& operator=(WorkBuffer&& other) noexcept;
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  // Gives the memory back to the store of the thread it is destroyed on.
  ~WorkBuffer() { give_back(); }

  // Room for at least `size` bytes, size 0; nothing (capacity 0) when
  // memory runs out.
  static WorkBuffer take(size_t size);

  codec::ByteBuffer& bytes() noexcept { return bytes_; }
  const codec::ByteBuffer& bytes() const noexcept { return bytes_; }

 private:
  void give_back() noexcept;
  codec::ByteBuffer bytes_;
};

}  // namespace snapframe::marshal
