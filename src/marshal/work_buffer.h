#pragma once
// Memory for bytes a background job takes along (a copy of its input) and
// for the output it writes. Jobs are made and destroyed on the JavaScript
// thread, so that thread keeps the last areas given back and hands them out
// again: fresh memory costs a page fault per 4 KiB, several times the copy
// itself, and the system's allocator returns large areas to the system as
// soon as they are freed, which the garbage collector's bursts of freed
// results make it do all the time.

#include <cstddef>
#include <cstdint>

#include "codec/byte_buffer.h"
#include "host/node_api.h"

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

  // An output area: room for `size` bytes after kOutputHeader bytes that
  // record the area's capacity, size kOutputHeader. Handed over as a Buffer
  // from that offset with give_back_output as its finaliser, it returns to
  // the store of the thread the finaliser runs on (the environment's, which
  // made the call) for the output of a later call.
  static constexpr size_t kOutputHeader = 16;
  static WorkBuffer take_output(size_t size);
  static void give_back_output(napi_env env, void* data, void* allocation);

 private:
  void give_back() noexcept;
  codec::ByteBuffer bytes_;
};

}  // namespace snapframe::marshal
