// The framing reader as a handle JavaScript holds and feeds.

#include <memory>
#include <new>

#include "codec/byte_buffer.h"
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

SF_EXPORT(sf_reader_feed) int32_t sf_reader_feed(Reader* reader, const uint8_t* input, size_t n) {
  if (!reader->framing.feed({input, n})) {
    return fail({codec::CodecErrorKind::OutOfMemory, "failed to allocate memory for the input"});
  }
  return succeed({});
}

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
  reader->drained.clear();
  for (;;) {
    auto block = reader->framing.next_block(at_end != 0);
    if (!block) return fail(std::move(block).error());
    if (block->empty()) break;
    if (!reader->drained.append(block->data(), block->size())) {
      return fail({codec::CodecErrorKind::OutOfMemory, "failed to allocate memory for the output"});
    }
  }
  return succeed({reader->drained.data(), reader->drained.size()});
}

}  // namespace snapframe::wasm
