/*
 * Turns the facts of a failure on a raw block into a CodecError: a kind for code to branch on and
 * a finished message with its numbers in decimal. The corrupt-input functions supply only their
 * detail and pass through corrupt() to corrupt_input_error(), which adds the shared prefix and
 * parentheses. Failures of size, output room and memory carry kinds of their own and build their
 * whole text. Nothing here checks the numbers it is given or keeps state.
 */
#include "codec/raw_error_text.h"

#include <string>

#include "codec/raw_compress.h"

namespace snapframe::codec::detail {
namespace {

std::string num(uint64_t v) { return std::to_string(v); }

CodecError corrupt(const std::string& what) { return corrupt_input_error(what); }

}  // namespace

CodecError corrupt_input_error(const std::string& detail) {
  return CodecError{CodecErrorKind::CorruptInput, "snappy: corrupt input (" + detail + ")"};
}

CodecError too_big_error(uint64_t given) {
  return CodecError{CodecErrorKind::TooBig, "snappy: input buffer (size = " + num(given) +
                    ") is larger than allowed (size = " + num(kMaxRawLength) + ")"};
}

CodecError output_too_small_error(uint64_t given, uint64_t min) {
  return CodecError{CodecErrorKind::OutputTooSmall, "snappy: output buffer (size = " + num(given) +
                    ") is smaller than required (size = " + num(min) + ")"};
}

CodecError empty_input_error() { return corrupt("empty"); }

CodecError invalid_header_error() { return corrupt("invalid header"); }

// The detail goes in without the prefix or outer parentheses, since corrupt_input_error() adds
// them: 10 and 7 give "snappy: corrupt input (header mismatch; expected 10 decompressed bytes but
// got 7)".
CodecError header_mismatch_error(uint64_t expected_len, uint64_t got_len) {
  return corrupt("header mismatch; expected " + num(expected_len) +
                 " decompressed bytes but got " + num(got_len));
}

CodecError literal_error(uint64_t len, uint64_t src_len, uint64_t dst_len) {
  return corrupt("expected literal read of length " + num(len) + "; remaining src: " +
                 num(src_len) + "; remaining dst: " + num(dst_len));
}

CodecError copy_read_error(uint64_t len, uint64_t src_len) {
  return corrupt("expected copy read of length " + num(len) + "; remaining src: " +
                 num(src_len));
}

CodecError copy_write_error(uint64_t len, uint64_t dst_len) {
  return corrupt("expected copy write of length " + num(len) + "; remaining dst: " +
                 num(dst_len));
}

CodecError offset_error(uint64_t offset, uint64_t dst_pos) {
  return corrupt("expected valid offset but got offset " + num(offset) +
                 "; dst position: " + num(dst_pos));
}

CodecError allocation_error(uint64_t bytes) {
  return CodecError{CodecErrorKind::OutOfMemory, "snappy: failed to allocate " + num(bytes) + " bytes for the output"};
}

}  // namespace snapframe::codec::detail
