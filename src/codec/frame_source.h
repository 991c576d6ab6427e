#pragma once
// Where a framing reader's bytes come from.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/bytes.h"

namespace snapframe::codec {

// read() writes up to `n` bytes and returns how many; 0 means the input has
// ended. A short read is followed by another, so a source may hand over
// whatever it has at hand.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual size_t read(uint8_t* out, size_t n) = 0;

  // The next `n` bytes (n > 0) in place, for a source that holds them in
  // one piece of memory: consumed, and valid until the next call on the
  // source. Empty when it cannot, consuming nothing; the caller then reads
  // them. Saves the reader a copy of each chunk body.
  virtual Bytes borrow(size_t n) {
    (void)n;
    return {};
  }

  // Keeps the memory of the last borrow valid for as long as the caller
  // holds it, for a reader that decodes the bytes later on another thread;
  // nullptr (the default) when the source cannot, and the caller copies.
  virtual std::shared_ptr<const void> borrowed_owner() { return nullptr; }

  // False when the next read would wait for input that has not arrived,
  // so that a reader can first hand over what it has finished.
  virtual bool input_at_hand() { return true; }
};

}  // namespace snapframe::codec
