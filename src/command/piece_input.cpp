#include "command/piece_input.h"

#include <cerrno>
#include <span>
#include <utility>

#include "runtime/runtime.h"

namespace snapframe::command {

namespace {

// Pieces read ahead of the framing.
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

// Marks the reader's job gone, whether it ran or not, and closes its own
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
    state_->done = true;
    state_->ended.notify_all();
  }

  bool stopped() const { return state_->stop.load(); }

 private:
  std::shared_ptr<ReaderState> state_;
  std::optional<InputDescriptor> duplicate_;
};

PieceInput::PieceInput(const InputDescriptor& input, std::shared_ptr<PiecePool> pool, Pieces pieces)
    : input_(input), pool_(std::move(pool)), whole_(pieces == Pieces::Whole) {
  start_reader();
}

PieceInput::~PieceInput() {
  if (!reader_) return;
  reader_->stop.store(true);
  receiver_.reset();  // a send that waits fails: the reader stops
  if (!input_.positioned()) return;
  std::unique_lock lock(reader_->mutex);
  reader_->ended.wait(lock, [&] { return reader_->done; });
}

bool PieceInput::ready() {
  if (!reader_) return input_.ready();
  if (!peeked_) peeked_ = receiver_->try_recv();
  return peeked_.has_value();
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
  if (reader_) {
    runtime::RecvResult<Read> read = peeked_ ? std::move(*peeked_) : receiver_->recv();
    peeked_.reset();
    if (read) {
      if (read->error) return unexpected(*read->error);
      offset_ += read->piece->size();
      return std::move(read->piece);
    }
    // The reader was dropped unrun (the runtime is going): read here.
    reader_.reset();
    receiver_.reset();
  }
  std::shared_ptr<codec::ByteBuffer> piece = pool_->take();
  if (!piece) return unexpected(SystemError{ENOMEM, "read"});
  IoResult<size_t> got = read_piece(input_, *piece, offset_, whole_);
  if (!got) return unexpected(got.error());
  piece->set_size(*got);
  offset_ += *got;
  return piece;
}

void PieceInput::start_reader() {
  std::optional<InputDescriptor> duplicate;
  if (!input_.positioned()) {
    IoResult<InputDescriptor> copy = input_.duplicate();
    if (!copy) return;  // read on the driving thread instead
    duplicate = *copy;
  }
  auto [sender, receiver] = runtime::make_channel<Read>(kReadAhead);
  receiver_.emplace(std::move(receiver));
  reader_ = std::make_shared<ReaderState>();
  InputDescriptor input = duplicate ? *duplicate : input_;
  auto job = [input, pool = pool_, sender = std::move(sender), mark = EndMark(reader_, duplicate),
              whole = whole_]() mutable {
    for (uint64_t offset = 0; !mark.stopped();) {
      Read read{pool->take(), std::nullopt};
      IoResult<size_t> got = read.piece ? read_piece(input, *read.piece, offset, whole)
                                        : IoResult<size_t>(unexpected(SystemError{ENOMEM, "read"}));
      if (!got) {
        read.error = got.error();
      } else {
        read.piece->set_size(*got);
        offset += *got;
      }
      const bool last = read.error || is_last(*read.piece, whole);
      if (!sender.send(std::move(read)) || last) return;
    }
  };
  if (!runtime::spawn_blocking(std::move(job))) {
    // Refused: the job and its mark are gone, so nothing reads but us.
    reader_.reset();
    receiver_.reset();
  }
}

}  // namespace snapframe::command
