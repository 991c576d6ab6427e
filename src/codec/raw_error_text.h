#pragma once
// The codec's failure texts for raw blocks, in one place so that encoder,
// decoder and their tests agree on every word (framing adds its own in
// framing_error_text.h).

#include <cstdint>
#include <string>

#include "codec/codec_error.h"

namespace snapframe::codec::detail {

// "snappy: corrupt input ({detail})": every corrupt-input text, raw or
// framed, is made here.
CodecError corrupt_input_error(const std::string& detail);

CodecError too_big_error(uint64_t given);
CodecError output_too_small_error(uint64_t given, uint64_t min);
CodecError empty_input_error();
CodecError invalid_header_error();
CodecError header_mismatch_error(uint64_t expected_len, uint64_t got_len);
CodecError literal_error(uint64_t len, uint64_t src_len, uint64_t dst_len);
CodecError copy_read_error(uint64_t len, uint64_t src_len);
CodecError copy_write_error(uint64_t len, uint64_t dst_len);
CodecError offset_error(uint64_t offset, uint64_t dst_pos);
CodecError allocation_error(uint64_t bytes);

}  // namespace snapframe::codec::detail
