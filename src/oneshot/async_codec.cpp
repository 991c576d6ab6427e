// compress and uncompress: the codec work runs on the host's worker pool as
// an Enc or Dec task and settles the returned promise.

#include <memory>
#include <optional>

#include "codec/raw_compress.h"
#include "marshal/async_job.h"
#include "marshal/call_args.h"
#include "marshal/input_data.h"
#include "marshal/js_error.h"
#include "marshal/options.h"
#include "marshal/result_value.h"
#include "marshal/work_buffer.h"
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
  // Output room from the calling thread's store, for a result that becomes
  // an external Buffer; what the result leaves goes back with the task.
  marshal::WorkBuffer area;
  bool in_area = false;  // the result is the area, after its header

  // On the JavaScript thread, once the input is known.
  void take_output_room() {
    if (copy || input.bytes().size() < kOutputRoomFrom) return;
    area = marshal::WorkBuffer::take_output(codec::max_compressed_length(input.bytes().size()));
  }

  void execute() {
    if (area.bytes().capacity() == 0) {
      output = compress_block(input.bytes(), level);
      return;
    }
    output = compress_block_into(input.bytes(), level, area.bytes(), marshal::WorkBuffer::kOutputHeader);
    in_area = output && area.bytes().capacity() == 0;
  }

  marshal::Result<napi_value> complete(napi_env env) {
    if (!output) return unexpected(std::move(output).error());
    if (copy) return marshal::create_buffer_copy(env, std::move(*output));
    if (!in_area) return marshal::create_buffer(env, std::move(*output));
    return marshal::create_buffer(env, std::move(*output), marshal::WorkBuffer::kOutputHeader,
                                  marshal::WorkBuffer::give_back_output);
  }

  // Below this the allocator's own free lists serve the output as well.
  static constexpr size_t kOutputRoomFrom = 64 * 1024;
};

struct Dec : TaskBase {
  std::optional<marshal::DecOptions> options;

  void take_output_room() {}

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
  task.take_output_room();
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
  Enc task{{std::move(*input), nullptr}, wants_copy(*options), level_of(*options), {}, false};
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
