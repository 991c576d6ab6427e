#pragma once
// The command's input in pieces of a MiB, read ahead of the framing on
// threads of the blocking pool, so that the driving thread only frames and
// writes (and a pipe's writer is not held up while it does). A regular
// file's pieces are read by a few threads at once, each every few pieces
// (one thread copying every byte out of the page cache bounds the rest).
// A regular file's reads never wait long, so its readers are waited for at
// the end and never touch the descriptor after the job (which may be
// closed and its number reused). A read of a pipe may wait for ever: its
// one reader reads a descriptor of its own (a dup), is told to stop, and is
// left to end after the read it is in. A piece no reader will read (the
// pool refused one) is read on the driving thread.
//
// Framing needs whole pieces (the blocks are cut where the JavaScript path
// cuts them); decoding takes what a pipe has, so that a bad chunk is found
// without waiting for input that may never come. A regular file's pieces
// are whole either way: a short one is its end.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "codec/byte_buffer.h"
#include "command/descriptor_io.h"
#include "runtime/channel.h"

namespace snapframe::command {

// A MiB: whole pieces are a multiple of the block size, so they cut the
// stream where the JavaScript path cuts it and the framed bytes are the same.
inline constexpr size_t kPieceSize = size_t{1} << 20;

// Pieces that go round: a piece comes back once the last group framed or
// decoded from it lets go (on whichever thread), so its pages are touched
// once, not faulted in afresh per MiB. How many exist is bounded by the
// groups in flight.
class PiecePool : public std::enable_shared_from_this<PiecePool> {
 public:
  // Empty (size 0) with room for kPieceSize; null when memory runs out.
  std::shared_ptr<codec::ByteBuffer> take();

 private:
  void give_back(codec::ByteBuffer piece);

  std::mutex mutex_;
  std::vector<codec::ByteBuffer> free_;
};

class PieceInput {
 public:
  enum class Pieces { Whole, AsTheyCome };

  // `readers`: how many threads read a regular file at once (a pipe has one).
  PieceInput(const InputDescriptor& input, std::shared_ptr<PiecePool> pool, Pieces pieces, size_t readers = 1);
  ~PieceInput();

  PieceInput(const PieceInput&) = delete;
  PieceInput& operator=(const PieceInput&) = delete;

  // Whether the next piece can be had without waiting on a slow pipe.
  bool ready();

  // Whether the last piece has been had.
  bool ended() const { return ended_; }

  // The next piece: whole ones kPieceSize unless it is the last; as they
  // come, empty only at the end.
  IoResult<std::shared_ptr<codec::ByteBuffer>> next();

 private:
  struct Read {
    std::shared_ptr<codec::ByteBuffer> piece;
    std::optional<SystemError> error;
  };
  struct ReaderState {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    size_t running = 0;  // reader jobs not yet gone
  };
  class EndMark;

  static bool is_last(const codec::ByteBuffer& piece, bool whole);
  static IoResult<size_t> read_piece(InputDescriptor& input, codec::ByteBuffer& piece, uint64_t offset, bool whole);
  IoResult<std::shared_ptr<codec::ByteBuffer>> take();
  IoResult<std::shared_ptr<codec::ByteBuffer>> read_here();
  void start_readers(size_t readers);

  InputDescriptor input_;
  std::shared_ptr<PiecePool> pool_;
  std::shared_ptr<ReaderState> readers_;
  std::vector<runtime::Receiver<Read>> receivers_;   // piece i from receivers_[i % size]
  std::optional<runtime::RecvResult<Read>> peeked_;  // taken by ready()
  uint64_t index_ = 0;                               // of the next piece
  uint64_t offset_ = 0;                              // of the next piece
  const bool whole_;
  bool ended_ = false;
};

}  // namespace snapframe::command
