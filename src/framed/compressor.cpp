#include "framed/compressor.h"

#include <memory>
#include <optional>
#include <utility>

#include "marshal/async_job.h"
#include "marshal/call_args.h"
#include "marshal/js_error.h"
#include "marshal/options.h"
#include "parallel/thread_count.h"
#include "marshal/input_data.h"
#include "marshal/result_value.h"
#include "framed/class_wrap.h"
#include "framed/compressor_state.h"

namespace snapframe::framed {
namespace {

constexpr ClassTexts kTexts{
    kCompressorTag, "Failed to unwrap exclusive reference of `Compressor` type from napi value",
    "compressor already finished"};

// The background step of finish(): frames the pending block off the
// JavaScript thread.
class CompressorFinish {
 public:
  explicit CompressorFinish(std::unique_ptr<CompressorState> state) : state_(std::move(state)) {}

  void execute() {
    codec::CodecResult<codec::ByteBuffer> framed = state_->flush();
    state_.reset();
    if (framed) {
      output_ = std::move(*framed);
    } else {
      error_ = marshal::codec_failure(std::move(framed.error()), marshal::CodecCaller::Compressor);
    }
  }

  marshal::Result<napi_value> complete(napi_env env) {
    if (error_) return unexpected(std::move(*error_));
    return marshal::create_finish_buffer(env, std::move(output_));
  }

 private:
  std::unique_ptr<CompressorState> state_;
  codec::ByteBuffer output_;
  std::optional<marshal::AddonError> error_;
};

marshal::Result<napi_value> construct(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<1>> args = marshal::read_call_args<1>(env, info);
  if (!args) return unexpected(std::move(args.error()));
  if (marshal::Result<void> constructing = require_new(env, info, "Compressor"); !constructing) {
    return unexpected(std::move(constructing.error()));
  }
  marshal::Result<marshal::CompressOptions> options = marshal::read_compress_options(env, args->argv[0]);
  if (!options) return unexpected(std::move(options.error()));
  auto handle = std::make_unique<Instance<CompressorState>>();
  // A class's calls run on the JavaScript thread: one thread unless asked.
  const size_t threads = options->threads ? parallel::resolve_threads(options->threads) : 1;
  handle->state = std::make_unique<CompressorState>(options->level, threads);
  if (marshal::Result<void> wrapped = wrap_tagged(env, args->this_arg, kCompressorTag, std::move(handle));
      !wrapped) {
    return unexpected(std::move(wrapped.error()));
  }
  return args->this_arg;
}

marshal::Result<napi_value> update(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<1>> args = marshal::read_call_args<1>(env, info);
  if (!args) return unexpected(std::move(args.error()));
  // The argument is read before the instance is looked at. Its bytes are
  // framed (or copied into the pending block) before the call returns, so
  // the view is read in place.
  marshal::Result<marshal::InputData> data = marshal::read_input_data(env, args->argv[0]);
  if (!data) return unexpected(std::move(data.error()));
  marshal::Result<std::unique_ptr<CompressorState>*> slot =
      active_state<CompressorState>(env, args->this_arg, kTexts);
  if (!slot) return unexpected(std::move(slot.error()));
  CompressorState& active = **slot.value();
  if (codec::CodecResult<void> fed = active.feed(data->bytes()); !fed) {
    return unexpected(marshal::codec_failure(std::move(fed.error()), marshal::CodecCaller::Compressor));
  }
  // Copied into engine memory (result_value.h); the output area stays for
  // the next call.
  marshal::Result<napi_value> result = marshal::create_buffer_from_scratch(env, active.output());
  active.clear_output();
  return result;
}

// The active state of the `this` of a method that takes no arguments.
marshal::Result<std::unique_ptr<CompressorState>*> this_state(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<0>> args = marshal::read_call_args<0>(env, info);
  if (!args) return unexpected(std::move(args.error()));
  return active_state<CompressorState>(env, args->this_arg, kTexts);
}

// Short blocks cost ratio, so flushing is the caller's choice: a live
// stream calls it when the reader must see what was written so far. At most
// one block is pending, so it is framed here on the JavaScript thread.
marshal::Result<napi_value> flush(napi_env env, napi_callback_info info) {
  marshal::Result<std::unique_ptr<CompressorState>*> state = this_state(env, info);
  if (!state) return unexpected(std::move(state.error()));
  CompressorState& active = **state.value();
  if (codec::CodecResult<void> flushed = active.flush_in_place(); !flushed) {
    return unexpected(marshal::codec_failure(std::move(flushed.error()), marshal::CodecCaller::Compressor));
  }
  marshal::Result<napi_value> result = marshal::create_buffer_from_scratch(env, active.output());
  active.clear_output();
  return result;
}

marshal::Result<napi_value> finish(napi_env env, napi_callback_info info) {
  marshal::Result<std::unique_ptr<CompressorState>*> state = this_state(env, info);
  if (!state) return unexpected(std::move(state.error()));
  // Finished from here on, whatever happens next.
  marshal::Result<marshal::QueuedJob> queued =
      marshal::queue_async_job(env, CompressorFinish(std::move(**state)));
  if (!queued) return unexpected(std::move(queued.error()));
  return queued->promise;
}

}  // namespace

napi_value compressor_constructor(napi_env env, napi_callback_info info) noexcept {
  return marshal::value_or_throw(env, construct(env, info));
}

napi_value compressor_update(napi_env env, napi_callback_info info) noexcept {
  return marshal::value_or_throw(env, update(env, info));
}

napi_value compressor_flush(napi_env env, napi_callback_info info) noexcept {
  return marshal::value_or_throw(env, flush(env, info));
}

napi_value compressor_finish(napi_env env, napi_callback_info info) noexcept {
  return marshal::value_or_throw(env, finish(env, info));
}

}  // namespace snapframe::framed
