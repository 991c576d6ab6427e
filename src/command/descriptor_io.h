#pragma once
// Reading and writing the command's descriptors with the system's own calls
// (POSIX only: on Windows the module's C runtime keeps a descriptor table of
// its own, so Node's numbers mean nothing to it). A descriptor someone made
// non-blocking is waited on with poll(); EINTR is tried again.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/expected.h"

namespace snapframe::command {

// A failed system call: its errno and its name, as Node's errors say them.
struct SystemError {
  int number = 0;
  const char* syscall = "";
};

template <class T>
using IoResult = Expected<T, SystemError>;

// An input read in whole pieces. A regular file is read with pread from
// where its offset stood (which stays there), so pieces may be read by
// several threads at once; anything else (a pipe, a terminal) with read.
class InputDescriptor {
 public:
  static IoResult<InputDescriptor> open(int fd);

  bool positioned() const noexcept { return positioned_; }

  // Fills `out` unless the input ends first: how many bytes it got. Call
  // from one thread at a time unless positioned().
  IoResult<size_t> read_full(std::span<uint8_t> out);

  // What can be had without waiting once something has come: at least a
  // byte unless the input has ended (0), more while more is at hand.
  IoResult<size_t> read_available(std::span<uint8_t> out);

  // The same at `offset` bytes past where the input began (positioned only).
  IoResult<size_t> read_full_at(std::span<uint8_t> out, uint64_t offset) const;

  // Whether a read would find bytes (or the end) at once.
  bool ready() const;

  // The same input through a descriptor of its own (dup), for a reader that
  // may outlive the caller's: closing or reusing the caller's number never
  // reaches it. The caller closes it (close_duplicate).
  IoResult<InputDescriptor> duplicate() const;
  void close_duplicate() const;

 private:
  InputDescriptor(int fd, bool positioned, int64_t start) : fd_(fd), positioned_(positioned), start_(start) {}

  // A pipe or terminal read until `out` is full (whole) or, once something
  // has come, until nothing more is at hand; 0 only at the end.
  IoResult<size_t> read_stream(std::span<uint8_t> out, bool whole);

  int fd_;
  bool positioned_;
  int64_t start_;
  uint64_t next_ = 0;  // for read_full on a positioned input
};

// Writes every byte the pieces hold, however short the system's writes come
// back; `pieces` is used up on the way.
IoResult<void> write_all(int fd, std::span<iovec> pieces);

}  // namespace snapframe::command
