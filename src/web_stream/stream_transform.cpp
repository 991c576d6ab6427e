#include "web_stream/stream_transform.h"

#include <memory>
#include <string>
#include <utility>

#include "marshal/call_args.h"
#include "marshal/js_error.h"
#include "marshal/options.h"
#include "parallel/thread_count.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "runtime/unique_function.h"
#include "web_stream/output_stream.h"
#include "web_stream/pipeline/codec_bodies.h"
#include "web_stream/pipeline/reader_pump.h"
#include "web_stream/source_reader.h"

namespace snapframe::web_stream {
namespace {

using CodecBody = runtime::UniqueFunction<void(InputReceiver, OutputSender)>;

// A job the runtime refused (at the process's thread limit) fails the call.
marshal::Result<void> spawned(const runtime::SpawnResult& result) {
  if (result) return {};
  if (result.outcome == runtime::SpawnResult::Outcome::Stopped) {
    return unexpected(
        marshal::make_error(marshal::Status::GenericFailure, "the async task runtime has shut down"));
  }
  return unexpected(marshal::make_error(marshal::Status::GenericFailure,
                                        std::string("failed to spawn ") + result.thread_name +
                                            " thread: " + result.error.message()));
}

// The source reader, the pump on the runtime, the body on the blocking pool
// and the output stream, wired by the two channels. The body goes first: it
// is the one that needs a thread of its own, and if it is refused the source
// is released here and nothing has started.
marshal::Result<napi_value> start_transform(napi_env env, const marshal::CallArgs<2>& args, CodecBody body,
                                            marshal::CodecCaller caller, size_t output_capacity) {
  marshal::Result<std::unique_ptr<ChunkSource>> source = open_source_reader(env, args.argv[0]);
  if (!source) return unexpected(std::move(source).error());

  auto [input_sender, input_receiver] = runtime::make_channel<InputItem>(kChannelCapacity);
  auto [output_sender, output_receiver] = runtime::make_channel<OutputItem>(output_capacity);
  OutputSender output_watch = output_sender;
  marshal::Result<void> started = spawned(runtime::spawn_blocking(
      [body = std::move(body), input = std::move(input_receiver), output = std::move(output_sender)]() mutable {
        body(std::move(input), std::move(output));
      }));
  if (!started) return unexpected(std::move(started).error());
  // A refused pump drops the input, which ends the body once it has
  // found that the output's receiver, dropped on return, is gone.
  started = spawned(spawn_reader_pump(std::move(*source), std::move(input_sender), std::move(output_watch)));
  if (!started) return unexpected(std::move(started).error());
  return make_output_stream(env, std::move(output_receiver), caller);
}

// The options are read before the source is locked: a bad level or thread
// count leaves the source as it was.
marshal::Result<napi_value> run_compress_stream(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<2>> args = marshal::read_call_args<2>(env, info);
  if (!args) return unexpected(std::move(args).error());
  marshal::Result<marshal::CompressOptions> options = marshal::read_compress_options(env, args->argv[1]);
  if (!options) return unexpected(std::move(options).error());
  const CodecSettings settings{parallel::resolve_threads(options->threads), options->level};
  CodecBody body = [settings](InputReceiver input, OutputSender output) {
    compress_body(std::move(input), std::move(output), settings);
  };
  return start_transform(env, *args, std::move(body), marshal::CodecCaller::CompressStream, kChannelCapacity);
}

marshal::Result<napi_value> run_uncompress_stream(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<2>> args = marshal::read_call_args<2>(env, info);
  if (!args) return unexpected(std::move(args).error());
  marshal::Result<marshal::CompressOptions> options = marshal::read_decompress_options(env, args->argv[1]);
  if (!options) return unexpected(std::move(options).error());
  const CodecSettings settings{parallel::resolve_threads(options->threads)};
  CodecBody body = [settings](InputReceiver input, OutputSender output) {
    decompress_body(std::move(input), std::move(output), settings);
  };
  return start_transform(env, *args, std::move(body), marshal::CodecCaller::UncompressStream,
                         settings.threads > 1 ? kParallelDecodeOutputCapacity : kChannelCapacity);
}

}  // namespace

napi_value compress_stream(napi_env env, napi_callback_info info) {
  return marshal::value_or_throw(env, run_compress_stream(env, info));
}

napi_value uncompress_stream(napi_env env, napi_callback_info info) {
  return marshal::value_or_throw(env, run_uncompress_stream(env, info));
}

}  // namespace snapframe::web_stream
