// The framing reader as a handle JavaScript holds and feeds.

#include <memory>
#include <new>

#include "codec/byte_buffer.h"
#include "codec/framing.h"
#include "wasm/call_result.h"
#include "wasm/pushed_reader.h"

namespace snapframe::wasm {
namespace {

struct Reader {
  PushedReader framing;
  codec::ByteBuffer drained;
};

}  // namespace

SF_EXPORT(sf_reader_new) Reader* sf_reader_new() { return new (std::nothrow) Reader(); }

SF_EXPORT(sf_reader_free) void sf_reader_free(Reader* reader) { std::unique_ptr<Reader> dropped(reader); }

// Room for the next n bytes of input, which JavaScript writes in place
// and hands over with sf_reader_commit; null when memory runs out.
SF_EXPORT(sf_reader_room) uint8_t* sf_reader_room(Reader* reader, size_t n) { return reader->framing.room(n); }
SF_EXPORT(sf_reader_commit) void sf_reader_commit(Reader* reader, size_t n) { reader->framing.commit(n); }

// The next decoded block; empty when none is complete yet, or, with
// `at_end`, when the stream is over.
SF_EXPORT(sf_reader_next) int32_t sf_reader_next(Reader* reader, int32_t at_end) {
  auto block = reader->framing.next_block(at_end != 0);
  if (!block) return fail(std::move(block).error());
  return succeed(*block);
}

// Every block that can be decoded now, joined: one call instead of one per
// block. On a failure the blocks before it are dropped with it.
SF_EXPORT(sf_reader_drain) int32_t sf_reader_drain(Reader* reader, int32_t at_end) {
  codec::ByteBuffer& drained = reader->drained;
  drained.clear();
  for (;;) {
    // Decoded straight into the joined output.
    uint8_t* out = drained.append_room(codec::kMaxBlockSize);
    if (out == nullptr) return fail({codec::CodecErrorKind::OutOfMemory, "failed to allocate memory for the output"});
    auto decoded = reader->framing.next_block_into(out, at_end != 0);
    if (!decoded) return fail(std::move(decoded).error());
    if (*decoded == 0) break;
    drained.set_size(drained.size() + *decoded);
  }
  return succeed({drained.data(), drained.size()});
}

}  // namespace snapframe::wasm
