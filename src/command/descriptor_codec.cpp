/*
 * Runs a compression or decompression job between two file descriptors off the JavaScript thread
 * and reports its outcome through a promise. run() checks the arguments, fills a DescriptorTask
 * and queues it; execute() does the work and complete() turns the result into a JavaScript value
 * or error. The task and the progress function share one JobProgress, which the job updates while
 * JavaScript polls it. A separate query tells whether a descriptor is a terminal. Inner functions
 * return a Result, and the two exported ones hand it to value_or_throw().
 */
#include "command/descriptor_codec.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "command/descriptor_job.h"
#include "marshal/async_job.h"
#include "marshal/call_args.h"
#include "marshal/js_error.h"
#include "marshal/options.h"
#include "parallel/thread_count.h"

namespace snapframe::command {

namespace {

using marshal::Result;

// One queued job, moved into the queue with all it needs. execute() runs on a worker thread, where
// Node-API values must not be touched, so it only records a failure; complete() has the env and
// builds the JavaScript side from that record.
struct DescriptorTask {
  int in = -1;
  int out = -1;
  JobSettings settings;
  std::shared_ptr<JobProgress> progress;
  std::optional<JobError> failure;

  void execute() {
    if (auto done = run_descriptor_job(in, out, settings, *progress); !done) failure = std::move(done).error();
  }

  Result<napi_value> complete(napi_env env) {
    if (!failure) {
      napi_value undefined = nullptr;
      if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
        return marshal::failure(status, "Get undefined failed");
      }
      return undefined;
    }
    // A failure holds either a codec error or a system error. The codec kind is handed on with the
    // matching stream caller, chosen by direction.
    if (auto* codec = std::get_if<codec::CodecError>(&*failure)) {
      const auto caller = settings.decode ? marshal::CodecCaller::UncompressStream : marshal::CodecCaller::CompressStream;
      return unexpected(marshal::codec_failure(std::move(*codec), caller));
    }
    return unexpected(system_error(env, std::get<SystemError>(*failure)));
  }

  // An Error with Node's `errno` and `syscall`, for the caller to word as
  // Node words its own (it has the table of names and texts).
  static marshal::AddonError system_error(napi_env env, const SystemError& error) {
    const std::string message = std::string(error.syscall) + " failed (errno " + std::to_string(error.number) + ")";
    napi_value text = nullptr;
    napi_value value = nullptr;
    napi_value number = nullptr;
    napi_value syscall = nullptr;
    // Each step runs only if those before it succeeded, so one check at the end covers the chain
    // and reports the first status that failed. For errno 9 from read the message is "read failed
    // (errno 9)" and the errno property is -9.
    napi_status status = napi_create_string_utf8(env, message.data(), message.size(), &text);
    if (status == napi_ok) status = napi_create_error(env, nullptr, text, &value);
    if (status == napi_ok) status = napi_create_int32(env, -error.number, &number);
    if (status == napi_ok) status = napi_set_named_property(env, value, "errno", number);
    if (status == napi_ok) status = napi_create_string_utf8(env, error.syscall, NAPI_AUTO_LENGTH, &syscall);
    if (status == napi_ok) status = napi_set_named_property(env, value, "syscall", syscall);
    if (status != napi_ok) return marshal::error_from_status(status, "Create system error failed");
    return marshal::error_from_js(env, value);
  }
};

Result<std::string_view> read_mode(napi_env env, napi_value value) {
  // Room for both modes with space to spare: a longer string is cut to 15 bytes, which still
  // cannot equal "compress" or "decompress". Comparing by length also keeps a string with an
  // embedded NUL from matching.
  char text[16];
  size_t length = 0;
  napi_valuetype type = napi_undefined;
  if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) return marshal::failure(status, "");
  if (type == napi_string &&
      napi_get_value_string_utf8(env, value, text, sizeof text, &length) == napi_ok) {
    for (std::string_view mode : {"compress", "decompress"}) {
      // Returns the view of the literal, not of `text`, which dies with this call.
      if (std::string_view(text, length) == mode) return mode;
    }
  }
  return unexpected(marshal::make_error(marshal::Status::InvalidArg, "mode must be 'compress' or 'decompress'"));
}

// A descriptor number; null or undefined is none (-1) where `optional`.
Result<int> read_descriptor(napi_env env, napi_value value, const char* name, bool optional) {
  napi_valuetype type = napi_undefined;
  if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) return marshal::failure(status, "");
  if (optional && (type == napi_undefined || type == napi_null)) return -1;
  double number = -1;
  // The range test comes before the cast, which would be undefined for a double outside int. NaN
  // fails the first comparison, infinity the second, and 3.5 the trunc test.
  if (type == napi_number && napi_get_value_double(env, value, &number) == napi_ok && number >= 0 &&
      number <= std::numeric_limits<int32_t>::max() && std::trunc(number) == number) {
    return static_cast<int>(number);
  }
  return unexpected(marshal::make_error(marshal::Status::InvalidArg,
                                        std::string(name) + " must be a file descriptor (an integer from 0)"));
}

// Drops only the function's own share of the progress; a job still running keeps its counter alive
// through the task's share.
void free_progress(napi_env, void* data, void*) { delete static_cast<std::shared_ptr<JobProgress>*>(data); }

napi_value read_progress(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_value done = nullptr;
  // A null return without a pending exception reaches JavaScript as undefined.
  if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) != napi_ok || data == nullptr) return nullptr;
  const auto& progress = *static_cast<std::shared_ptr<JobProgress>*>(data);
  // Relaxed order is enough because the count stands alone and no other data is read on the
  // strength of it. A double holds it exactly up to 2^53 bytes.
  if (napi_create_double(env, static_cast<double>(progress->done.load(std::memory_order_relaxed)), &done) != napi_ok) {
    return nullptr;
  }
  return done;
}

Result<napi_value> progress_function(napi_env env, const std::shared_ptr<JobProgress>& progress) {
  // The callback data is a raw pointer, so the function gets a heap-allocated shared_ptr of its
  // own. The unique_ptr frees it on the early returns; once the finalizer is attached, release()
  // hands that duty to free_progress.
  auto share = std::make_unique<std::shared_ptr<JobProgress>>(progress);
  napi_value function = nullptr;
  if (napi_status status = napi_create_function(env, "progress", NAPI_AUTO_LENGTH, read_progress, share.get(), &function);
      status != napi_ok) {
    return marshal::failure(status, "Create progress function failed");
  }
  if (napi_status status = napi_add_finalizer(env, function, share.get(), free_progress, nullptr, nullptr);
      status != napi_ok) {
    return marshal::failure(status, "Add progress finalizer failed");
  }
  share.release();
  return function;
}

Result<napi_value> run(napi_env env, napi_callback_info info) {
  Result<marshal::CallArgs<4>> args = marshal::read_call_args<4>(env, info);
  if (!args) return unexpected(std::move(args).error());
  Result<std::string_view> mode = read_mode(env, args->argv[0]);
  if (!mode) return unexpected(std::move(mode).error());
  Result<int> in = read_descriptor(env, args->argv[1], "inFd", false);
  if (!in) return unexpected(std::move(in).error());
  Result<int> out = read_descriptor(env, args->argv[2], "outFd", true);
  if (!out) return unexpected(std::move(out).error());
  DescriptorTask task;
  task.settings.decode = *mode == "decompress";
  // Both readers give the same options type, so the rest of the setup is common to the two
  // directions; decompression makes no use of the level.
  Result<marshal::CompressOptions> options = task.settings.decode
                                                 ? marshal::read_decompress_options(env, args->argv[3])
                                                 : marshal::read_compress_options(env, args->argv[3]);
  if (!options) return unexpected(std::move(options).error());
  task.in = *in;
  task.out = *out;
  task.settings.level = options->level;
  task.settings.threads = parallel::resolve_threads(options->threads);
  task.progress = std::make_shared<JobProgress>();

  // Made before the job is queued, so that a failure here starts no work, and while
  // `task.progress` can still be read: the task is moved away below.
  Result<napi_value> progress = progress_function(env, task.progress);
  if (!progress) return progress;
  napi_value result = nullptr;
  if (napi_status status = napi_create_object(env, &result); status != napi_ok) {
    return marshal::failure(status, "Create object failed");
  }
  Result<marshal::QueuedJob> queued = marshal::queue_async_job(env, std::move(task));
  if (!queued) return unexpected(std::move(queued).error());
  napi_status status = napi_set_named_property(env, result, "promise", queued->promise);
  if (status == napi_ok) status = napi_set_named_property(env, result, "progress", *progress);
  if (status != napi_ok) return marshal::failure(status, "Set property failed");
  return result;
}

Result<napi_value> terminal(napi_env env, napi_callback_info info) {
  Result<marshal::CallArgs<1>> args = marshal::read_call_args<1>(env, info);
  if (!args) return unexpected(std::move(args).error());
  Result<int> fd = read_descriptor(env, args->argv[0], "fd", false);
  if (!fd) return unexpected(std::move(fd).error());
  napi_value answer = nullptr;
  // isatty() gives 0 on any error too, so a closed descriptor answers false instead of throwing.
  if (napi_status status = napi_get_boolean(env, isatty(*fd) == 1, &answer); status != napi_ok) {
    return marshal::failure(status, "Get boolean failed");
  }
  return answer;
}

}  // namespace

napi_value run_descriptors(napi_env env, napi_callback_info info) { return marshal::value_or_throw(env, run(env, info)); }

napi_value is_terminal(napi_env env, napi_callback_info info) { return marshal::value_or_throw(env, terminal(env, info)); }

}  // namespace snapframe::command
