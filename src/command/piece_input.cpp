#include "command/piece_input.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "runtime/runtime.h"

namespace snapframe::command {

namespace {

// Pieces each reader reads ahead of the framing: enough that a reader
// woken late on a busy machine is not waited for.
constexpr size_t kReadAhead = 4;

}  // namespace

std::shared_ptr<codec::ByteBuffer> PiecePool::take() {
  codec::ByteBuffer piece;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      piece = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (piece.capacity() == 0 && !piece.allocate(kPieceSize)) return nullptr;
  piece.clear();
  return std::shared_ptr<codec::ByteBuffer>(new codec::ByteBuffer(std::move(piece)),
                                            [pool = shared_from_this()](codec::ByteBuffer* given) {
                                              pool->give_back(std::move(*given));
                                              delete given;
                                            });
}

void PiecePool::give_back(codec::ByteBuffer piece) {
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(piece));
}

// Marks a reader's job gone, whether it ran or not, and closes its own
// descriptor if it has one.
class PieceInput::EndMark {
 public:
  EndMark(std::shared_ptr<ReaderState> state, std::optional<InputDescriptor> duplicate)
      : state_(std::move(state)), duplicate_(std::move(duplicate)) {}
  EndMark(EndMark&& other) noexcept
      : state_(std::move(other.state_)), duplicate_(std::exchange(other.duplicate_, std::nullopt)) {}
  EndMark(const EndMark&) = delete;
  EndMark& operator=(const EndMark&) = delete;
  ~EndMark() {
    if (duplicate_) duplicate_->close_duplicate();
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->running;
    state_->ended.notify_all();
  }

  bool stopped() const { return state_->stop.load(); }

 private:
  std::shared_ptr<ReaderState> state_;
  std::optional<InputDescriptor> duplicate_;
};

PieceInput::PieceInput(const InputDescriptor& input, std::shared_ptr<PiecePool> pool, Pieces pieces, size_t readers)
    : input_(input), pool_(std::move(pool)), whole_(pieces == Pieces::Whole || input.positioned()) {
  start_readers(input_.positioned() ? std::max<size_t>(readers, 1) : 1);
}

PieceInput::~PieceInput() {
  if (!readers_) return;
  readers_->stop.store(true);
  receivers_.clear();  // a send that waits fails: the readers stop
  if (!input_.positioned()) return;
  std::unique_lock lock(readers_->mutex);
  readers_->ended.wait(lock, [&] { return readers_->running == 0; });
}

bool PieceInput::ready() {
  // A regular file's next piece is never long in coming: waiting for it
  // beats stopping to hand over all that is in flight.
  if (input_.positioned()) return true;
  if (receivers_.empty()) return input_.ready();
  if (!peeked_) peeked_ = receivers_[index_ % receivers_.size()].try_recv();
  if (!peeked_) return false;
  // No reader for this piece: it is read here.
  return peeked_->has_value() || input_.ready();
}

IoResult<std::shared_ptr<codec::ByteBuffer>> PieceInput::next() {
  IoResult<std::shared_ptr<codec::ByteBuffer>> piece = take();
  ended_ = !piece || is_last(**piece, whole_);
  return piece;
}

bool PieceInput::is_last(const codec::ByteBuffer& piece, bool whole) {
  return whole ? piece.size() < kPieceSize : piece.empty();
}

IoResult<size_t> PieceInput::read_piece(InputDescriptor& input, codec::ByteBuffer& piece, uint64_t offset,
                                        bool whole) {
  const std::span<uint8_t> room{piece.data(), kPieceSize};
  if (input.positioned()) return input.read_full_at(room, offset);
  return whole ? input.read_full(room) : input.read_available(room);
}

IoResult<std::shared_ptr<codec::ByteBuffer>> PieceInput::take() {
  if (receivers_.empty()) return read_here();
  runtime::RecvResult<Read> read =
      peeked_ ? std::move(*peeked_) : receivers_[index_ % receivers_.size()].recv();
  peeked_.reset();
  // Its reader was dropped unrun (refused, or the runtime is going).
  if (!read) return read_here();
  ++index_;
  if (read->error) return unexpected(*read->error);
  offset_ += read->piece->size();
  return std::move(read->piece);
}

IoResult<std::shared_ptr<codec::ByteBuffer>> PieceInput::read_here() {
  std::shared_ptr<codec::ByteBuffer> piece = pool_->take();
  if (!piece) return unexpected(SystemError{ENOMEM, "read"});
  IoResult<size_t> got = read_piece(input_, *piece, offset_, whole_);
  if (!got) return unexpected(got.error());
  piece->set_size(*got);
  ++index_;
  offset_ += *got;
  return piece;
}

void PieceInput::start_readers(size_t readers) {
  std::optional<InputDescriptor> duplicate;
  if (!input_.positioned()) {
    IoResult<InputDescriptor> copy = input_.duplicate();
    if (!copy) return;  // read on the driving thread instead
    duplicate = *copy;
  }
  readers_ = std::make_shared<ReaderState>();
  readers_->running = readers;
  const uint64_t stride = uint64_t{readers} * kPieceSize;
  for (size_t first = 0; first < readers; ++first) {
    auto [sender, receiver] = runtime::make_channel<Read>(kReadAhead);
    receivers_.push_back(std::move(receiver));
    InputDescriptor input = duplicate ? *duplicate : input_;
    // Reader `first` reads pieces first, first + readers, ...: a regular
    // file's at their offsets, a pipe's (one reader) one after another.
    auto job = [input, pool = pool_, sender = std::move(sender), mark = EndMark(readers_, std::move(duplicate)),
                whole = whole_, offset = first * kPieceSize, stride]() mutable {
      for (; !mark.stopped(); offset += stride) {
        Read read{pool->take(), std::nullopt};
        IoResult<size_t> got = read.piece ? read_piece(input, *read.piece, offset, whole)
                                          : IoResult<size_t>(unexpected(SystemError{ENOMEM, "read"}));
        if (!got) {
          read.error = got.error();
        } else {
          read.piece->set_size(*got);
        }
        const bool last = read.error || is_last(*read.piece, whole);
        if (!sender.send(std::move(read)) || last) return;
      }
    };
    duplicate.reset();
    // Refused: the job and its mark are gone, and its pieces are read here.
    (void)runtime::spawn_blocking(std::move(job));
  }
}

}  // namespace snapframe::command
