// Each codec failure carries the kind its callers map to a status: the text
// says what happened, the kind decides who is to blame.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/framing_reader.h"
#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"
#include "codec/utf8.h"
#include "framing_test_support.h"

namespace snapframe::codec {
namespace {

using testing::ByteVec;
using testing::FrameBuilder;

// Reads blocks until the stream fails and returns that failure; good blocks before it are passed
// over. The piece size is one more than the stream's length, so it is never zero, even for an
// empty stream.
CodecError framed_error(const ByteVec& stream) {
  testing::PieceSource source(stream, stream.size() + 1);
  FramingReader reader(source);
  for (;;) {
    auto block = reader.next_block();
    if (!block) return block.error();
    // An empty block marks the end of the stream, so reaching one means no failure came. The
    // expectation records that but does not stop the function, hence the return below.
    EXPECT_FALSE(block->empty()) << "the stream was accepted";
    if (block->empty()) return {};
  }
}

// Returns a default error if the call succeeded, since reading the error of a success is not
// allowed.
template <class T>
CodecError error_of(const CodecResult<T>& result) {
  EXPECT_FALSE(result);
  return result ? CodecError{} : result.error();
}

TEST(CodecErrorKind, EachFailureNamesItsKind) {
  // A complete framed stream of 100 bytes; the truncation case drops its last byte.
  const ByteVec valid = [] {
    FramingWriter writer;
    testing::RecordingSink sink;
    EXPECT_TRUE(writer.feed_input(ByteVec(100, 'a'), sink));
    EXPECT_TRUE(writer.flush(sink));
    return sink.joined();
  }();
  uint8_t out[64];
  const struct {
    const char* name;
    std::function<CodecError()> fail;
    CodecErrorKind kind;
  } cases[] = {
      {"compress beyond the limit", [] { return error_of(check_compressible(uint64_t{1} << 32)); },
       CodecErrorKind::TooBig},
      {"output area too small",
       [&] { return error_of(compress_raw(Bytes(out, 40), out, 10)); }, CodecErrorKind::OutputTooSmall},
      {"empty raw block", [] { return error_of(decompress_to_buffer({})); }, CodecErrorKind::CorruptInput},
      {"raw literal past the end",
       [] {
         // The preamble declares 5 bytes and tag 0x10 is a literal of (0x10 >> 2) + 1 = 5, but one
         // byte follows.
         const uint8_t block[] = {0x05, 0x10, 'a'};
         return error_of(decompress_to_buffer(block));
       },
       CodecErrorKind::CorruptInput},
      {"framed stream cut in a chunk",
       [&] { return framed_error(ByteVec(valid.begin(), valid.end() - 1)); },
       CodecErrorKind::TruncatedInput},
      {"framed data before the identifier",
       [] { return framed_error(FrameBuilder().uncompressed({1}).bytes()); }, CodecErrorKind::CorruptInput},
      {"framed bad checksum",
       [] { return framed_error(FrameBuilder().identifier().uncompressed_with_checksum({1}, 0).bytes()); },
       CodecErrorKind::CorruptInput},
      {"invalid UTF-8",
       [] {
         // The byte 0xFF cannot occur anywhere in UTF-8.
         const uint8_t text[] = {0xFF};
         return error_of(validate_utf8(text));
       },
       CodecErrorKind::InvalidUtf8},
  };
  for (const auto& c : cases) {
    const CodecError error = c.fail();
    EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.message;
    // The wording is left open here; only its presence is required.
    EXPECT_FALSE(error.message.empty()) << c.name;
  }
}

}  // namespace
}  // namespace snapframe::codec
