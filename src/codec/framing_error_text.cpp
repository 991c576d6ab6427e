/*
 * Builds the errors for framing failures. Those about bad stream content join a fixed phrase to
 * the offending value through corrupt_input_error; a cut chunk and a refusing sink carry their own
 * kind and a fixed text.
 */
#include "codec/framing_error_text.h"

#include <string>

#include "codec/raw_error_text.h"
#include "codec/stream_identifier.h"

namespace snapframe::codec::detail {

// Callers match this text exactly; it is the wording readers of the format
// have always used, so leave it as it is.
CodecError truncated_chunk_error() {
  return CodecError{CodecErrorKind::TruncatedInput, "failed to fill whole buffer"};
}

// std::to_string promotes the byte to int, so the type reads as a decimal number: 0xFE gives 254.
CodecError missing_stream_header_error(uint8_t type) {
  return corrupt_input_error("expected stream header but got unexpected chunk type byte " +
                             std::to_string(type));
}

CodecError stream_header_length_error(size_t length) {
  return corrupt_input_error("invalid stream header length: " + std::to_string(length));
}

CodecError stream_header_body_error(Bytes body) {
  return corrupt_input_error("expected sNaPpY stream header but got " + escape_stream_identifier(body));
}

CodecError reserved_chunk_type_error(uint8_t type) {
  return corrupt_input_error("unsupported chunk type: " + std::to_string(type));
}

CodecError chunk_length_error(uint64_t length) {
  return corrupt_input_error("unsupported chunk length: " + std::to_string(length));
}

// The stored checksum is reported as expected and the computed one as got; both are uint32_t, so
// swapped arguments would still compile.
CodecError checksum_error(uint32_t stored, uint32_t computed) {
  return corrupt_input_error("bad checksum; expected: " + std::to_string(stored) +
                             ", got: " + std::to_string(computed));
}

CodecError sink_refused_error() { return CodecError{CodecErrorKind::SinkRefused, kSinkRefusedText}; }

}  // namespace snapframe::codec::detail
