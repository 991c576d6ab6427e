#pragma once
// Uninitialised, malloc-owned bytes. Output of the codec is written into one
// of these and handed to JavaScript without a copy; malloc (not new[]) lets a
// compressed result shrink in place with realloc, and lets the external
// Buffer's finaliser free it with one call.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace snapframe::codec {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~ByteBuffer() { std::free(data_); }

  // Room for `capacity` bytes, contents unspecified, size 0. False when the
  // allocation fails (the buffer is then empty).
  [[nodiscard]] bool allocate(size_t capacity) {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    if (capacity == 0) return true;
    data_ = static_cast<uint8_t*>(std::malloc(capacity));
    if (data_ == nullptr) return false;
    capacity_ = capacity;
    return true;
  }

  // Grows the capacity to at least `capacity`, keeping the first size() bytes.
  [[nodiscard]] bool reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
    return true;
  }

  // Appends n bytes, growing geometrically. False when memory runs out.
  // Bytes already in place (written into append_room) are only counted.
  [[nodiscard]] bool append(const uint8_t* bytes, size_t n);

  // Room for n bytes after the first size(), grown as append grows; nullptr
  // when memory runs out. A later append of those bytes copies nothing.
  [[nodiscard]] uint8_t* append_room(size_t n) {
    if (capacity_ - size_ < n && !grow_for(n)) return nullptr;
    return data_ + size_;
  }

  // Sets the logical size (≤ capacity) after the codec wrote that many bytes.
  void set_size(size_t size) { size_ = size; }

  // Gives back the unused tail of the allocation; realloc to a smaller size
  // normally keeps the block in place, so nothing is copied.
  void shrink_to_fit() {
    if (size_ == capacity_) return;
    if (size_ == 0) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    if (void* shrunk = std::realloc(data_, size_)) {
      data_ = static_cast<uint8_t*>(shrunk);
      capacity_ = size_;
    }
  }

  // Takes over `data`, an allocation of `capacity` bytes from malloc; size 0.
  static ByteBuffer adopt(uint8_t* data, size_t capacity) noexcept {
    ByteBuffer taken;
    taken.data_ = data;
    taken.capacity_ = data == nullptr ? 0 : capacity;
    return taken;
  }

  // Hands the allocation to a new owner, who frees it with std::free.
  uint8_t* release() noexcept {
    size_ = capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

  void clear() noexcept { size_ = 0; }

  uint8_t* data() noexcept { return data_; }
  const uint8_t* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  // Grows the capacity geometrically to hold n more bytes.
  [[nodiscard]] bool grow_for(size_t n);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

inline bool ByteBuffer::grow_for(size_t n) {
  const size_t wanted = size_ + n;
  const size_t grown = capacity_ < 4096 ? 4096 : capacity_ * 2;
  return reserve(grown > wanted ? grown : wanted);
}

inline bool ByteBuffer::append(const uint8_t* bytes, size_t n) {
  if (n == 0) return true;
  if (bytes == data_ + size_ && n <= capacity_ - size_) {
    size_ += n;
    return true;
  }
  if (capacity_ - size_ < n && !grow_for(n)) return false;
  __builtin_memcpy(data_ + size_, bytes, n);
  size_ += n;
  return true;
}

}  // namespace snapframe::codec
