// compressSync and uncompressSync.
//
// Results are engine memory (result_value.h): compressed into this thread's
// scratch area and copied out, since their size is known only afterwards;
// decoded straight into the Buffer, whose size the block states.

#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"
#include "marshal/call_args.h"
#include "marshal/input_data.h"
#include "marshal/js_error.h"
#include "marshal/options.h"
#include "marshal/result_value.h"
#include "oneshot/oneshot.h"
#include "oneshot/raw_codec.h"

namespace snapframe::oneshot {

namespace {

marshal::Result<napi_value> compress_to_value(napi_env env, codec::Bytes input, bool copy,
                                             codec::CompressLevel level) {
  if (codec::CodecResult<void> allowed = codec::check_compressible(input.size()); !allowed) {
    return unexpected(marshal::codec_failure(std::move(allowed).error(), marshal::CodecCaller::OneShot));
  }
  const marshal::ResultScratch scratch(codec::max_compressed_length(input.size()));
  if (scratch.bytes().empty()) {
    // The codec allocates for itself and reports what it could not have.
    marshal::Result<codec::ByteBuffer> output = compress_block(input, level);
    if (!output) return unexpected(std::move(output).error());
    return marshal::create_buffer_copy(env, std::move(*output));
  }
  codec::CodecResult<size_t> written =
      codec::compress_raw(input, scratch.bytes().data(), scratch.bytes().size(), level);
  if (!written) {
    return unexpected(marshal::codec_failure(std::move(written).error(), marshal::CodecCaller::OneShot));
  }
  const codec::Bytes output(scratch.bytes().data(), *written);
  return copy ? marshal::create_buffer_copy(env, output) : marshal::create_buffer_from_scratch(env, output);
}

// The decoded bytes go straight into the Buffer, or for a string into the
// scratch area, once the block has shown it can fill them: a declared
// length beyond what its elements can produce is corrupt, and the bounded
// decode of decompress_block reports it (as it does when memory runs out).
marshal::Result<napi_value> decompress_to_value(napi_env env, codec::Bytes block,
                                                const std::optional<marshal::DecOptions>& options) {
  codec::CodecResult<codec::Preamble> preamble = codec::read_preamble(block);
  if (!preamble) {
    return unexpected(marshal::codec_failure(std::move(preamble).error(), marshal::CodecCaller::OneShot));
  }
  const uint32_t declared = preamble->length;
  const bool fits = declared <= codec::max_decoded_length(block.size() - preamble->header_size);
  std::optional<marshal::ResultScratch> scratch;
  if (fits && wants_string(options)) scratch.emplace(declared);
  if (!fits || (scratch && scratch->bytes().empty())) {
    marshal::Result<codec::ByteBuffer> output = decompress_block(block);
    if (!output) return unexpected(std::move(output).error());
    if (wants_string(options)) return marshal::create_result_string(env, codec::Bytes(output->data(), output->size()));
    return marshal::create_buffer_copy(env, std::move(*output));
  }
  if (scratch) {
    codec::CodecResult<size_t> written = codec::decompress_raw(block, scratch->bytes().data(), declared);
    if (!written) {
      return unexpected(marshal::codec_failure(std::move(written).error(), marshal::CodecCaller::OneShot));
    }
    return marshal::create_result_string(env, codec::Bytes(scratch->bytes().data(), declared));
  }
  // Both values of copyOutputData give a Buffer of its own.
  marshal::Result<marshal::FillableBuffer> buffer = marshal::create_buffer_to_fill(env, declared);
  if (!buffer) return unexpected(std::move(buffer).error());
  codec::CodecResult<size_t> written = codec::decompress_raw(block, buffer->data, declared);
  if (!written) {
    return unexpected(marshal::codec_failure(std::move(written).error(), marshal::CodecCaller::OneShot));
  }
  return buffer->value;
}

marshal::Result<napi_value> run_compress_sync(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<3>> args = marshal::read_call_args<3>(env, info);
  if (!args) return unexpected(std::move(args).error());
  marshal::Result<marshal::InputData> input = marshal::read_input_data(env, args->argv[0]);
  if (!input) return unexpected(std::move(input).error());
  marshal::Result<std::optional<marshal::EncOptions>> options = marshal::read_enc_options(env, args->argv[1]);
  if (!options) return unexpected(std::move(options).error());
  if (marshal::Result<void> view = input->refresh_view(env, args->argv[0]); !view) {
    return unexpected(std::move(view).error());
  }
  return compress_to_value(env, input->bytes(), wants_copy(*options), level_of(*options));
}

marshal::Result<napi_value> run_uncompress_sync(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<3>> args = marshal::read_call_args<3>(env, info);
  if (!args) return unexpected(std::move(args).error());
  marshal::Result<marshal::InputData> input = marshal::read_input_data(env, args->argv[0]);
  if (!input) return unexpected(std::move(input).error());
  marshal::Result<std::optional<marshal::DecOptions>> options = marshal::read_dec_options(env, args->argv[1]);
  if (!options) return unexpected(std::move(options).error());
  if (marshal::Result<void> view = input->refresh_view(env, args->argv[0]); !view) {
    return unexpected(std::move(view).error());
  }
  return decompress_to_value(env, input->bytes(), *options);
}

}  // namespace

napi_value compress_sync(napi_env env, napi_callback_info info) {
  return marshal::value_or_throw(env, run_compress_sync(env, info));
}

napi_value uncompress_sync(napi_env env, napi_callback_info info) {
  return marshal::value_or_throw(env, run_uncompress_sync(env, info));
}

}  // namespace snapframe::oneshot
