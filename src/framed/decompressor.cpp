#include "framed/decompressor.h"

#include <memory>
#include <optional>
#include <utility>

#include "marshal/async_job.h"
#include "marshal/call_args.h"
#include "marshal/input_data.h"
#include "marshal/js_error.h"
#include "marshal/result_value.h"
#include "framed/class_wrap.h"
#include "framed/decompressor_state.h"

namespace snapframe::framed {
namespace {

// Dropping an active state (on collection) never waits for the worker.
constexpr ClassTexts kTexts{
    kDecompressorTag, "Failed to unwrap exclusive reference of `Decompressor` type from napi value",
    "decompressor already finished"};

// The background step of finish(): waits for the worker on a pool thread.
class DecompressorFinish {
 public:
  explicit DecompressorFinish(std::unique_ptr<DecompressorState> state) : state_(std::move(state)) {}

  void execute() {
    marshal::Result<Gathered> decoded = state_->finish();
    state_.reset();
    if (decoded) {
      output_ = std::move(*decoded);
    } else {
      error_ = std::move(decoded.error());
    }
  }

  marshal::Result<napi_value> complete(napi_env env) {
    if (error_) return unexpected(std::move(*error_));
    // Joined here, not on the pool thread: memory malloc'd on this thread
    // is mostly recycled, while a pool thread's fresh pages cost more in
    // faults than the copy itself (measured: bench/node/decompressor.js).
    marshal::Result<Joined> joined = output_.join();
    if (!joined) return unexpected(std::move(joined.error()));
    return marshal::create_finish_buffer(env, std::move(joined->bytes), joined->offset);
  }

 private:
  std::unique_ptr<DecompressorState> state_;
  Gathered output_;
  std::optional<marshal::AddonError> error_;
};

marshal::Result<napi_value> construct(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<0>> args = marshal::read_call_args<0>(env, info);
  if (!args) return unexpected(std::move(args.error()));
  if (marshal::Result<void> constructing = require_new(env, info, "Decompressor"); !constructing) {
    return unexpected(std::move(constructing.error()));
  }
  marshal::Result<std::unique_ptr<DecompressorState>> state = DecompressorState::start();
  if (!state) return unexpected(std::move(state.error()));
  auto handle = std::make_unique<Instance<DecompressorState>>();
  handle->state = std::move(*state);
  if (marshal::Result<void> wrapped = wrap_tagged(env, args->this_arg, kDecompressorTag, std::move(handle));
      !wrapped) {
    return unexpected(std::move(wrapped.error()));
  }
  return args->this_arg;
}

marshal::Result<napi_value> update(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<1>> args = marshal::read_call_args<1>(env, info);
  if (!args) return unexpected(std::move(args.error()));
  // The argument is read before the instance is looked at.
  marshal::Result<codec::Bytes> data = marshal::read_uint8_array(env, args->argv[0]);
  if (!data) return unexpected(std::move(data.error()));
  marshal::Result<std::unique_ptr<DecompressorState>*> state =
      active_state<DecompressorState>(env, args->this_arg, kTexts);
  if (!state) return unexpected(std::move(state.error()));
  marshal::Result<Gathered> collected = (**state)->update(*data);
  if (!collected) return unexpected(std::move(collected.error()));
  // The blocks go straight into engine memory (result_value.h).
  marshal::Result<marshal::FillableBuffer> result = marshal::create_buffer_to_fill(env, collected->blocks_size());
  if (!result) return unexpected(std::move(result.error()));
  collected->move_blocks_to(result->data);
  return result->value;
}

marshal::Result<napi_value> finish(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<0>> args = marshal::read_call_args<0>(env, info);
  if (!args) return unexpected(std::move(args.error()));
  marshal::Result<std::unique_ptr<DecompressorState>*> state =
      active_state<DecompressorState>(env, args->this_arg, kTexts);
  if (!state) return unexpected(std::move(state.error()));
  // Ended here rather than on the pool thread, so the worker meets the end
  // of its input without waiting for a pool thread to wake.
  (**state)->end_input();
  // Finished from here on, whatever happens next; a job that cannot be
  // started drops the state as collection would.
  marshal::Result<marshal::QueuedJob> queued =
      marshal::queue_async_job(env, DecompressorFinish(std::move(**state)));
  if (!queued) return unexpected(std::move(queued.error()));
  return queued->promise;
}

}  // namespace

napi_value decompressor_constructor(napi_env env, napi_callback_info info) noexcept {
  return marshal::value_or_throw(env, construct(env, info));
}

napi_value decompressor_update(napi_env env, napi_callback_info info) noexcept {
  return marshal::value_or_throw(env, update(env, info));
}

napi_value decompressor_finish(napi_env env, napi_callback_info info) noexcept {
  return marshal::value_or_throw(env, finish(env, info));
}

}  // namespace snapframe::framed
