/*
 * Moves bytes between memory and descriptors, hiding short transfers, EINTR and non-blocking
 * descriptors from the callers. open() decides once whether an input is positioned; after that,
 * reads go through pread with offsets kept here, or through read on the shared stream. Both paths
 * use read_some() for one transfer and loop over it, while write_all() has a loop of its own.
 */
#include "command/descriptor_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace snapframe::command {

namespace {

// Reads errno, so it must come straight after the failed call, before anything that could
// overwrite it.
Unexpected<SystemError> system_error(const char* syscall) { return {SystemError{errno, syscall}}; }

// Blocks until `fd` is ready for `events`; errors are left to the call
// that follows.
void wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

// A read that may come back short, with EAGAIN waited out.
template <class Read>
IoResult<size_t> read_some(int fd, const char* syscall, Read&& read) {
  for (;;) {
    const ssize_t n = read();
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_for(fd, POLLIN);
      continue;
    }
    return system_error(syscall);
  }
}

}  // namespace

IoResult<InputDescriptor> InputDescriptor::open(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_error("fstat");
  if (!S_ISREG(info.st_mode)) {
#ifdef F_SETPIPE_SZ
    // A pipe's writer may then run a piece ahead of us instead of 64 KiB.
    if (S_ISFIFO(info.st_mode)) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
    return InputDescriptor(fd, false, 0);
  }
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  // A regular file that cannot tell its offset is read as a stream instead.
  if (start < 0) return InputDescriptor(fd, false, 0);
  return InputDescriptor(fd, true, start);
}

IoResult<size_t> InputDescriptor::read_full(std::span<uint8_t> out) {
  if (positioned_) {
    // The position moves only on success. With start_ 100, a first read of 4096 bytes begins at
    // offset 100 and the next at 4196.
    IoResult<size_t> got = read_full_at(out, next_);
    if (got) next_ += *got;
    return got;
  }
  return read_stream(out, true);
}

IoResult<size_t> InputDescriptor::read_available(std::span<uint8_t> out) {
  if (positioned_) return read_full(out);
  return read_stream(out, false);
}

IoResult<size_t> InputDescriptor::read_stream(std::span<uint8_t> out, bool whole) {
  size_t got = 0;
  // Without `whole`, the first read may block, but later ones are made only when ready() says they
  // will not.
  while (got < out.size() && (whole || got == 0 || ready())) {
    IoResult<size_t> n = read_some(fd_, "read", [&] { return ::read(fd_, out.data() + got, out.size() - got); });
    if (!n) return n;
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

IoResult<size_t> InputDescriptor::read_full_at(std::span<uint8_t> out, uint64_t offset) const {
  size_t got = 0;
  while (got < out.size()) {
    const auto at = static_cast<off_t>(start_ + offset + got);
    IoResult<size_t> n = read_some(fd_, "pread", [&] { return ::pread(fd_, out.data() + got, out.size() - got, at); });
    if (!n) return n;
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

bool InputDescriptor::ready() const {
  if (positioned_) return true;
  pollfd entry{fd_, POLLIN, 0};
  int n = 0;
  while ((n = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  // A poll error (-1) counts as ready, so the caller goes on to the read that will report it.
  return n != 0;  // an error is for the read to report
}

IoResult<InputDescriptor> InputDescriptor::duplicate() const {
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return system_error("dup");
  // The copy takes over start_ and next_ as they stand; from then on each object advances its own
  // next_.
  InputDescriptor duplicate = *this;
  duplicate.fd_ = copy;
  return duplicate;
}

void InputDescriptor::close_duplicate() const { (void)::close(fd_); }

IoResult<void> write_all(int fd, std::span<iovec> pieces) {
  while (!pieces.empty()) {
    const int count = static_cast<int>(std::min<size_t>(pieces.size(), IOV_MAX));
    const ssize_t n = ::writev(fd, pieces.data(), count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_for(fd, POLLOUT);
        continue;
      }
      return system_error("write");
    }
    auto left = static_cast<size_t>(n);
    // Drops the pieces written in full, and empty ones as well, even when nothing is left to
    // account for. With pieces of 10, 0 and 20 bytes and 15 written, the first two go and the last
    // resumes 5 bytes in with 15 to write.
    while (!pieces.empty() && left >= pieces.front().iov_len) {
      left -= pieces.front().iov_len;
      pieces = pieces.subspan(1);
    }
    if (left > 0) {
      pieces.front().iov_base = static_cast<uint8_t*>(pieces.front().iov_base) + left;
      pieces.front().iov_len -= left;
    }
  }
  return {};
}

}  // namespace snapframe::command
