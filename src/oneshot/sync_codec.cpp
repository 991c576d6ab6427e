// compressSync and uncompressSync.
//
// Small results are written into this thread's scratch area and copied into
// a fresh Buffer, so a small call allocates nothing but the Buffer itself.
// Larger ones get a buffer of their own that the Buffer takes over.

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

marshal::Result<napi_value> compress_to_value(napi_env env, codec::Bytes input, bool copy) {
  std::span<uint8_t> scratch = marshal::result_scratch();
  if (codec::max_compressed_length(input.size()) > scratch.size()) {
    marshal::Result<codec::ByteBuffer> output = compress_block(input);
    if (!output) return unexpected(std::move(output).error());
    return copy ? marshal::create_buffer_copy(env, std::move(*output))
                : marshal::create_buffer(env, std::move(*output));
  }
  codec::CodecResult<size_t> written = codec::compress_raw(input, scratch.data(), scratch.size());
  if (!written) {
    return unexpected(marshal::codec_failure(std::move(written).error(), marshal::CodecCaller::OneShot));
  }
  codec::Bytes output(scratch.data(), *written);
  return copy ? marshal::create_buffer_copy(env, output) : marshal::create_buffer_from_scratch(env, output);
}

marshal::Result<napi_value> decompress_to_value(napi_env env, codec::Bytes block,
                                                const std::optional<marshal::DecOptions>& options) {
  codec::CodecResult<codec::Preamble> preamble = codec::read_preamble(block);
  if (!preamble) {
    return unexpected(marshal::codec_failure(std::move(preamble).error(), marshal::CodecCaller::OneShot));
  }
  std::span<uint8_t> scratch = marshal::result_scratch();
  // A string is made by copying anyway, so any result the area holds fits.
  size_t scratch_limit = wants_string(options) ? scratch.size() : marshal::kCopyResultLimit;
  if (preamble->length > scratch_limit) {
    marshal::Result<codec::ByteBuffer> output = decompress_block(block);
    if (!output) return unexpected(std::move(output).error());
    return decompressed_value(env, std::move(*output), options);
  }
  codec::CodecResult<size_t> written = codec::decompress_raw(block, scratch.data(), preamble->length);
  if (!written) {
    return unexpected(marshal::codec_failure(std::move(written).error(), marshal::CodecCaller::OneShot));
  }
  codec::Bytes output(scratch.data(), *written);
  if (wants_string(options)) return marshal::create_result_string(env, output);
  return wants_copy(options) ? marshal::create_buffer_copy(env, output)
                             : marshal::create_buffer_from_scratch(env, output);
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
  return compress_to_value(env, input->bytes(), wants_copy(*options));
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
