// compress and uncompress: the codec work runs on the host's worker pool as
// an Enc or Dec task and settles the returned promise.

#include <memory>
#include <optional>

#include "marshal/async_job.h"
#include "marshal/call_args.h"
#include "marshal/input_data.h"
#include "marshal/js_error.h"
#include "marshal/options.h"
#include "marshal/result_value.h"
#include "oneshot/oneshot.h"
#include "oneshot/raw_codec.h"
#include "oneshot/signal_task_list.h"
#include "oneshot/task_state.h"

namespace snapframe::oneshot {

namespace {

// What both tasks share: the input (a copy of its own), the output slot the worker
// fills, and the call's cell when a signal was given (nobody else could
// observe the state of a call without one, so it then has no cell).
struct TaskBase {
  marshal::InputData input;
  std::shared_ptr<TaskCell> cell;
  marshal::Result<codec::ByteBuffer> output = codec::ByteBuffer();

  void on_settled() {
    if (cell) cell->state = TaskState::Settled;
  }
};

struct Enc : TaskBase {
  bool copy = false;
  codec::CompressLevel level = codec::CompressLevel::fast;

  void execute() { output = compress_block(input.bytes(), level); }

  marshal::Result<napi_value> complete(napi_env env) {
    if (!output) return unexpected(std::move(output).error());
    return copy ? marshal::create_buffer_copy(env, std::move(*output))
                : marshal::create_buffer(env, std::move(*output));
  }
};

struct Dec : TaskBase {
  std::optional<marshal::DecOptions> options;

  void execute() { output = decompress_block(input.bytes()); }

  marshal::Result<napi_value> complete(napi_env env) {
    if (!output) return unexpected(std::move(output).error());
    return decompressed_value(env, std::move(*output), options);
  }
};

// The steps both calls share once the options are read: the signal, the
// promise, the work. Option getters and a setter of the signal's onabort run
// JavaScript, so the array's view is taken again after the last of them,
// and copied: the work reads it after the call has returned, when the
// caller may resize, transfer or drop the array.
template <class Task>
marshal::Result<napi_value> start_task(napi_env env, Task task, napi_value data, napi_value signal) {
  marshal::Result<std::shared_ptr<TaskCell>> cell = register_on_signal(env, signal);
  if (!cell) return unexpected(std::move(cell).error());
  marshal::Result<void> view = task.input.refresh_view(env, data);
  if (view) view = task.input.own_bytes();
  if (!view) {
    if (*cell) (*cell)->state = TaskState::Settled;  // never queued
    return unexpected(std::move(view).error());
  }
  task.cell = *cell;
  marshal::Result<marshal::QueuedJob> queued = marshal::queue_async_job(env, std::move(task));
  if (!queued) return unexpected(std::move(queued).error());
  if (*cell) (*cell)->work = queued->work;
  return queued->promise;
}

marshal::Result<napi_value> run_compress(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<3>> args = marshal::read_call_args<3>(env, info);
  if (!args) return unexpected(std::move(args).error());
  marshal::Result<marshal::InputData> input = marshal::read_input_data(env, args->argv[0]);
  if (!input) return unexpected(std::move(input).error());
  marshal::Result<std::optional<marshal::EncOptions>> options = marshal::read_enc_options(env, args->argv[1]);
  if (!options) return unexpected(std::move(options).error());
  Enc task{{std::move(*input), nullptr}, wants_copy(*options), level_of(*options)};
  return start_task(env, std::move(task), args->argv[0], args->argv[2]);
}

marshal::Result<napi_value> run_uncompress(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<3>> args = marshal::read_call_args<3>(env, info);
  if (!args) return unexpected(std::move(args).error());
  marshal::Result<marshal::InputData> input = marshal::read_input_data(env, args->argv[0]);
  if (!input) return unexpected(std::move(input).error());
  marshal::Result<std::optional<marshal::DecOptions>> options = marshal::read_dec_options(env, args->argv[1]);
  if (!options) return unexpected(std::move(options).error());
  Dec task{{std::move(*input), nullptr}, *options};
  return start_task(env, std::move(task), args->argv[0], args->argv[2]);
}

}  // namespace

napi_value compress(napi_env env, napi_callback_info info) {
  return marshal::value_or_throw(env, run_compress(env, info));
}

napi_value uncompress(napi_env env, napi_callback_info info) {
  return marshal::value_or_throw(env, run_uncompress(env, info));
}

}  // namespace snapframe::oneshot
