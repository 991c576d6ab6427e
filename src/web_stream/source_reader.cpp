/*
 * Reads a JavaScript ReadableStream for a task that runs on another thread, with at most one read
 * outstanding. The task asks through next_chunk; when nothing is stored yet, the request goes
 * through a thread-safe function to the JavaScript thread, which calls the bound read and attaches
 * then, catch and finally reactions. The first two leave a chunk, the end or a failure in a
 * ReaderState shared under its mutex, and the last wakes the task. While the task holds no chunk,
 * the last reaction may instead send the chunk into the pipeline's input itself and start the next
 * read on the spot. Waiters are called, and JavaScript is run, only after that mutex has been let
 * go.
 */
#include "web_stream/source_reader.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/copy_for_another_thread.h"
#include "marshal/input_data.h"
#include "marshal/js_error.h"
#include "marshal/js_string.h"
#include "marshal/status.h"

namespace snapframe::web_stream {
namespace {

struct ReadContext;

// Where the reactions send a chunk themselves while the asking task waits.
struct Lane {
  // A sender of the pipeline's input channel in its own right: the channel has a producer for as
  // long as the lane exists, so the destructor of SourceReader has to drop it before the codec
  // body can see the end.
  InputSender input;
  OutputSender output_watch;
};

// What the reactions of the read in flight leave for the asking task.
struct ReaderState {
  std::mutex mutex;
  // Holds the outcome of one read until next_chunk takes it. A chunk and done can be set together,
  // so the slot has to be looked at before done or the last chunk would be lost.
  std::variant<std::monostate, codec::ByteBuffer, PipelineError> slot;
  bool done = false;               // never cleared; nothing is stored after it
  // Set by whoever starts a read, under the mutex, before the read is issued. This is what keeps
  // two reads from overlapping and chunks in order.
  bool read_in_flight = false;     // cleared by the read's last reaction
  runtime::Job waiter;             // of the task that last found the slot empty
  std::optional<Lane> lane;        // while the reader lives
  // Written by each next_chunk call. With a chunk in hand or a send in flight in the task, a chunk
  // sent from here could overtake it in the input.
  bool lane_open = false;  // the task holds no chunk: the lane may be used
  // Read and used on the JavaScript thread, where the finaliser also runs, so a pointer fetched
  // under the mutex stays good for the rest of that callback.
  ReadContext* context = nullptr;  // until the read function is finalised
};

using StateShare = std::shared_ptr<ReaderState>;

// The thread-safe function over the bound read(), with the mark the host's
// finaliser sets: after that the function is gone and must not be touched.
class ReadFunction {
 public:
  void set(napi_threadsafe_function function) { function_ = function; }

  // The lock is held across the call, so the finaliser cannot mark the function gone between the
  // check and the use. The call is non-blocking, which keeps that time short. Once aborted it
  // answers napi_closing without touching the handle.
  napi_status request() {
    std::lock_guard lock(mutex_);
    if (aborted_) return napi_closing;
    return napi_call_threadsafe_function(function_, nullptr, napi_tsfn_nonblocking);
  }

  // Gives back the one use of the function taken at its creation. Marking it aborted afterwards
  // makes a second release do nothing and turns later requests into napi_closing.
  void release() {
    std::lock_guard lock(mutex_);
    if (!aborted_) napi_release_threadsafe_function(function_, napi_tsfn_release);
    aborted_ = true;  // nothing more goes through our handle
  }

  void mark_aborted() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
  }

 private:
  std::mutex mutex_;
  napi_threadsafe_function function_ = nullptr;
  bool aborted_ = false;
};

// Index 0 is then, 1 is catch and 2 is finally; start_read and the table in open_source_reader
// both rely on this order.
constexpr size_t kReactionCount = 3;

// The thread-safe function's context, freed by its finaliser.
struct ReadContext {
  // Shared with the SourceReader and the three reaction functions, which can all outlive this
  // context.
  StateShare state;
  std::shared_ptr<ReadFunction> function;
  napi_ref read = nullptr;                  // the bound read(), for reads started here
  napi_ref reactions[kReactionCount] = {};  // then, catch, finally
};

// Calls read() on this thread and attaches the reactions; a failure ends
// the source.
void read_now(napi_env env, napi_value read, ReadContext& context);

PipelineError source_failure(std::string reason) {
  return PipelineError::from_source(static_cast<uint32_t>(marshal::Status::GenericFailure),
                                    std::move(reason));
}

// Call it without the state's mutex: the woken task goes on to next_chunk, which locks it. An
// empty job means that no task is waiting.
void wake(runtime::Job waiter) {
  if (waiter) waiter();
}

// Stores `error` as the read's outcome and ends the source.
void store_failure(ReaderState& state, PipelineError error) {
  runtime::Job waiter;
  {
    std::lock_guard lock(state.mutex);
    state.done = true;
    state.read_in_flight = false;
    state.slot = std::move(error);
    waiter = std::move(state.waiter);
  }
  wake(std::move(waiter));
}

// With an exception pending, most later Node-API calls would fail, and it would be thrown into
// JavaScript when the callback returns.
void clear_pending_exception(napi_env env) {
  napi_value ignored = nullptr;
  napi_get_and_clear_last_exception(env, &ignored);
}

// ---- the three reactions: read(null).then(fulfilled).catch(rejected).finally(settled)

marshal::Result<StateShare*> reaction_data(napi_env env, napi_callback_info info, napi_value* arg,
                                           const char* text) {
  // The host fills a missing argument with undefined, so this also serves finally, whose callback
  // is passed nothing.
  size_t argc = 1;
  void* data = nullptr;
  if (napi_status status = napi_get_cb_info(env, info, &argc, arg, nullptr, &data);
      status != napi_ok || data == nullptr) {
    return marshal::failure(status == napi_ok ? napi_invalid_arg : status, text);
  }
  return static_cast<StateShare*>(data);
}

napi_value undefined_or_throw(napi_env env, const char* default_message) {
  napi_value undefined = nullptr;
  if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
    marshal::throw_reaction_error(
        env, marshal::error_from_status(status, "Failed to create napi undefined value"), default_message);
  }
  return undefined;
}

// `{ done, value }`: value absent (undefined or null), or copied out of a Uint8Array.
struct ReadResult {
  bool done = false;
  std::optional<codec::ByteBuffer> value;
};

// Every property access here can run JavaScript getters, so the caller must not hold the state's
// mutex.
marshal::Result<ReadResult> read_result(napi_env env, napi_value result) {
  ReadResult read;
  napi_value done = nullptr;
  if (napi_status status = napi_get_named_property(env, result, "done", &done); status != napi_ok) {
    return marshal::failure(status, "Get done property failed");
  }
  // No coercion takes place: a done of 1 or undefined is an error, not true or false.
  if (napi_status status = napi_get_value_bool(env, done, &read.done); status != napi_ok) {
    return marshal::failure(status, "The done property of a read result is not a boolean");
  }
  napi_value value = nullptr;
  if (napi_status status = napi_get_named_property(env, result, "value", &value); status != napi_ok) {
    return marshal::failure(status, "Get value property failed");
  }
  napi_valuetype type = napi_undefined;
  if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) {
    return marshal::failure(status, "Get the type of the value of a read result failed");
  }
  // Without a value the result carries only done. If done is false as well, nothing is stored, and
  // the woken task simply asks for another read.
  if (type == napi_undefined || type == napi_null) return read;
  marshal::Result<codec::Bytes> array = marshal::read_uint8_array(env, value);
  if (!array) return unexpected(std::move(array).error());
  // Copied here, on the JavaScript thread: JavaScript may detach the array
  // or end the environment at any time, so no other thread reads its memory.
  codec::ByteBuffer copy;
  if (!copy.allocate(array->size())) {
    return unexpected(
        marshal::make_error(marshal::Status::GenericFailure, "out of memory copying a source chunk"));
  }
  // An empty array may have no memory behind it, so nothing is copied. It still counts as a chunk,
  // of zero bytes, and not as an absent value.
  if (!array->empty()) copy_for_another_thread(copy.data(), array->data(), array->size());
  copy.set_size(array->size());
  read.value = std::move(copy);
  return read;
}

napi_value read_fulfilled(napi_env env, napi_callback_info info) {
  constexpr const char* kDefault = "Error in Promise.then";
  napi_value result = nullptr;
  marshal::Result<StateShare*> state =
      reaction_data(env, info, &result, "Get callback info from then callback failed");
  if (!state) {
    marshal::throw_reaction_error(env, std::move(state).error(), kDefault);
    return nullptr;
  }
  marshal::Result<ReadResult> read = read_result(env, result);
  if (!read) {
    // Rejects the promise `then` returned, so the catch reaction records it.
    marshal::throw_reaction_error(env, std::move(read).error(), kDefault);
    return nullptr;
  }
  std::optional<codec::ByteBuffer> discarded;  // freed outside the lock
  {
    ReaderState& s = ***state;
    std::lock_guard lock(s.mutex);
    // The source may have ended already: if then was attached but catch could not be,
    // store_failure has set done, and this read can still be fulfilled later. Its chunk is dropped
    // so that the stored failure stays the last outcome.
    if (s.done) {
      discarded = std::move(read->value);
    } else {
      // Both can apply: for done true with 10 bytes, the next next_chunk returns the 10 bytes and
      // the one after it SourceEnd.
      if (read->done) s.done = true;
      if (read->value) s.slot = std::move(*read->value);
    }
  }
  return undefined_or_throw(env, kDefault);
}

// The rejection's message: its `message` for an object, else its string form.
std::string rejection_message(napi_env env, napi_value reason) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, reason, &type) == napi_ok && type == napi_object) {
    napi_value object = nullptr;
    napi_value message = nullptr;
    napi_value text = nullptr;
    if (napi_coerce_to_object(env, reason, &object) == napi_ok &&
        napi_get_named_property(env, object, "message", &message) == napi_ok &&
        napi_coerce_to_string(env, message, &text) == napi_ok) {
      if (marshal::Result<std::string> read = marshal::read_utf8_string(env, text)) return std::move(*read);
    }
    // A throwing getter or toString leaves its exception pending, which would make the coercion
    // below fail too.
    clear_pending_exception(env);
  }
  napi_value text = nullptr;
  if (napi_coerce_to_string(env, reason, &text) == napi_ok) {
    if (marshal::Result<std::string> read = marshal::read_utf8_string(env, text)) return std::move(*read);
  }
  return "ReadableStream read error";
}

// Receives both a rejection by the stream and the error thrown by read_fulfilled, since it is
// attached to the promise that then returned. It does not wake the task; the finally reaction
// follows and does that.
napi_value read_rejected(napi_env env, napi_callback_info info) {
  constexpr const char* kDefault = "Error in Promise.catch";
  napi_value reason = nullptr;
  marshal::Result<StateShare*> state =
      reaction_data(env, info, &reason, "Get callback info from catch callback failed");
  if (!state) {
    marshal::throw_reaction_error(env, std::move(state).error(), kDefault);
    return nullptr;
  }
  std::string message = rejection_message(env, reason);
  // Whatever the conversion left pending must go, or it would be thrown when this callback
  // returns.
  clear_pending_exception(env);
  {
    ReaderState& s = ***state;
    std::lock_guard lock(s.mutex);
    if (!s.done) {
      s.slot = source_failure(std::move(message));
      s.done = true;
    }
  }
  return undefined_or_throw(env, kDefault);
}

// Under the state's lock, once a read has settled with a chunk while the
// task waits: sends the chunk into the input straight away when that needs
// no waiting, so the next read can follow without a trip through the task's
// thread. False (the chunk left in the slot) when the task has to act.
bool forward_on_lane(ReaderState& s) {
  auto* bytes = std::get_if<codec::ByteBuffer>(&s.slot);
  // A chunk that came together with done stays in the slot, because the task has to be woken to
  // see the end. Without a context no further read could be started from here.
  if (bytes == nullptr || !s.lane_open || !s.lane || s.done || s.context == nullptr) return false;
  // The chunk is left where it is, so that the task is woken, sees that the output's receiver is
  // gone and stops.
  if (s.lane->output_watch.receiver_gone()) return false;
  std::optional<InputItem> refused = s.lane->input.try_send(InputItem(std::move(*bytes)));
  if (refused) {
    // A refused item comes back whole and returns to the slot, where the woken task picks it up
    // and sends it with waiting.
    s.slot = std::get<codec::ByteBuffer>(std::move(*refused));
    return false;
  }
  s.slot = std::monostate{};
  return true;
}

napi_value read_settled(napi_env env, napi_callback_info info) {
  constexpr const char* kDefault = "Error in Promise.finally";
  napi_value ignored = nullptr;
  marshal::Result<StateShare*> state =
      reaction_data(env, info, &ignored, "Get callback info from finally callback failed");
  if (!state) {
    marshal::throw_reaction_error(env, std::move(state).error(), kDefault);
    return nullptr;
  }
  ReaderState& s = ***state;
  runtime::Job waiter;
  ReadContext* read_next = nullptr;
  {
    std::lock_guard lock(s.mutex);
    s.read_in_flight = false;
    if (forward_on_lane(s)) {
      // Claimed again before the lock is let go; otherwise a next_chunk on the task's thread could
      // see no read in flight and request a second one. The waiter stays registered, as the task
      // is still waiting.
      s.read_in_flight = true;
      read_next = s.context;
    } else {
      waiter = std::move(s.waiter);
    }
  }
  // Done without the lock: read_now runs JavaScript, and on failure calls store_failure, which
  // locks the same mutex.
  if (read_next != nullptr) {
    napi_value read = nullptr;
    if (napi_get_reference_value(env, read_next->read, &read) == napi_ok && read != nullptr) {
      read_now(env, read, *read_next);
    } else {
      store_failure(s, source_failure("Get the bound read of ReadableStream failed"));
    }
  }
  wake(std::move(waiter));  // slot and done are final for this read
  return undefined_or_throw(env, kDefault);
}

// ---- issuing a read, on the JavaScript thread

// `target[name](reaction)`.
marshal::Result<napi_value> attach(napi_env env, napi_value target, const char* name, napi_ref reaction,
                                   const char* call_text) {
  napi_value method = nullptr;
  if (napi_status status = napi_get_named_property(env, target, name, &method); status != napi_ok) {
    return marshal::failure(status, "");
  }
  napi_value function = nullptr;
  if (napi_status status = napi_get_reference_value(env, reaction, &function);
      status != napi_ok || function == nullptr) {
    return marshal::failure(status == napi_ok ? napi_generic_failure : status,
                            "Get a reaction function of ReadableStream read failed");
  }
  napi_value result = nullptr;
  if (napi_status status = napi_call_function(env, target, method, 1, &function, &result);
      status != napi_ok) {
    return marshal::failure(status, call_text);
  }
  return result;
}

marshal::Result<void> start_read(napi_env env, napi_value read, const ReadContext& context) {
  napi_value undefined = nullptr;
  napi_value null = nullptr;
  if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok)
    return marshal::failure(status, "");
  if (napi_status status = napi_get_null(env, &null); status != napi_ok) return marshal::failure(status, "");
  napi_value promise = nullptr;
  napi_status called = napi_call_function(env, undefined, read, 1, &null, &promise);
  // read() threw instead of returning a promise. The exception is cleared here and becomes the
  // failure's reason.
  if (called == napi_pending_exception) {
    napi_value thrown = nullptr;
    // An empty reason is allowed: read_now then builds a text from the status.
    if (napi_get_and_clear_last_exception(env, &thrown) != napi_ok) return marshal::failure(called, "");
    return unexpected(marshal::error_from_js(env, thrown));
  }
  if (called != napi_ok) {
    napi_value error = nullptr;
    if (napi_create_error(env, nullptr, nullptr, &error) == napi_ok) {
      napi_value code = nullptr;
      napi_value message = nullptr;
      std::string_view name = marshal::status_name(marshal::status_from_napi(called));
      napi_create_string_utf8(env, name.data(), name.size(), &code);
      napi_create_string_utf8(env, "Call read from the threadsafe function failed", NAPI_AUTO_LENGTH,
                              &message);
      napi_create_error(env, code, message, &error);
      napi_fatal_exception(env, error);
    }
    return marshal::failure(called, "");
  }
  // The order matters: catch has to follow then to see errors thrown there, and finally comes last
  // so that slot and done are settled before it wakes the task.
  marshal::Result<napi_value> caught = attach(env, promise, "then", context.reactions[0],
                                              "Call then on the result of ReadableStream read failed");
  if (caught) {
    caught = attach(env, *caught, "catch", context.reactions[1],
                    "Call catch on the result of ReadableStream read failed");
  }
  if (caught) {
    caught = attach(env, *caught, "finally", context.reactions[2],
                    "Call finally on the result of ReadableStream read failed");
  }
  if (!caught) return unexpected(std::move(caught).error());
  return {};
}

// Runs on the JavaScript thread for a request made by ReadFunction::request, with the context
// given when the function was created.
void call_read(napi_env env, napi_value read, void* context, void*) {
  // Both are null when the host drops queued requests at teardown.
  if (env == nullptr || read == nullptr) return;
  read_now(env, read, *static_cast<ReadContext*>(context));
}

void read_now(napi_env env, napi_value read, ReadContext& read_context) {
  marshal::Result<void> started = start_read(env, read, read_context);
  if (started) return;
  marshal::AddonError error = std::move(started).error();
  std::string reason = error.reason.empty()
                           ? "ReadableStream read failed: " + std::string(marshal::status_name(error.status))
                           : std::move(error.reason);
  // A failed attach may have left an exception pending. It is reported through the state, so it
  // must not also surface in JavaScript.
  clear_pending_exception(env);
  store_failure(*read_context.state, source_failure(std::move(reason)));
}

// Takes ownership of the context. The host calls it once the thread-safe function is gone;
// open_source_reader calls it by hand on failures before that function exists, when some
// references may still be null.
void finalize_read_function(napi_env env, void* data, void*) {
  std::unique_ptr<ReadContext> context(static_cast<ReadContext*>(data));
  // The handle and the state's pointer are both withdrawn before the context is freed at the end
  // of this function.
  context->function->mark_aborted();
  {
    std::lock_guard lock(context->state->mutex);
    context->state->context = nullptr;
  }
  // Without an environment, as can happen at teardown, references cannot be deleted through it.
  if (env == nullptr) return;
  if (context->read != nullptr) napi_delete_reference(env, context->read);
  for (napi_ref reaction : context->reactions) {
    if (reaction != nullptr) napi_delete_reference(env, reaction);
  }
}

// ---- the source the pump sees

class SourceReader final : public ChunkSource {
 public:
  SourceReader(StateShare state, std::shared_ptr<ReadFunction> function)
      : state_(std::move(state)), function_(std::move(function)) {}

  ~SourceReader() override {
    runtime::Job waiter;  // holds the task; dropped outside the lock
    std::optional<Lane> lane;
    {
      std::lock_guard lock(state_->mutex);
      waiter = std::move(state_->waiter);
      // Moving from an optional leaves it engaged, so the reset below is what makes
      // forward_on_lane see that there is no lane. The senders themselves are destroyed after the
      // lock is gone.
      lane = std::move(state_->lane);
      state_->lane.reset();
    }
    // Gives up the last use of the function, after which the host can finalise it and free the
    // context. A read still in flight settles into the shared state, which its reactions keep
    // alive.
    function_->release();
  }

  void open_lane(InputSender input, OutputSender output_watch) override {
    std::lock_guard lock(state_->mutex);
    state_->lane.emplace(Lane{std::move(input), std::move(output_watch)});
  }

  // Returns a stored outcome, the end, or SourceNotYet with `wake` kept as the waiter. In the last
  // case the caller has to ask again after being woken, since the wake itself carries no chunk.
  SourceOutcome next_chunk(runtime::Job wake, bool lane_open) override {
    ReaderState& s = *state_;
    std::unique_lock lock(s.mutex);
    s.lane_open = lane_open;
    if (s.slot.index() != 0) {
      auto taken = std::exchange(s.slot, std::monostate{});
      if (auto* bytes = std::get_if<codec::ByteBuffer>(&taken)) return std::move(*bytes);
      return std::get<PipelineError>(std::move(taken));
    }
    if (s.done) return SourceEnd{};
    // The replaced waiter is kept in a local, so that it is destroyed after the unlock on either
    // path below.
    runtime::Job previous = std::exchange(s.waiter, std::move(wake));
    // Also the case when the task took the chunk between the then and finally reactions: the flag
    // is still set, and finally will wake it to request the next read.
    if (s.read_in_flight) {
      lock.unlock();
      return SourceNotYet{};
    }
    s.read_in_flight = true;
    lock.unlock();

    const napi_status requested = function_->request();
    // The waiter was registered before the request, so a read that settles before this line still
    // finds someone to wake.
    if (requested == napi_ok) return SourceNotYet{};
    runtime::Job discarded;
    {
      std::lock_guard relock(s.mutex);
      // The failure is returned directly and not stored, so the waiter is dropped uncalled, and
      // later calls get SourceEnd.
      s.done = true;
      s.read_in_flight = false;
      discarded = std::move(s.waiter);  // not called
    }
    return PipelineError::from_source(static_cast<uint32_t>(marshal::status_from_napi(requested)),
                                      "Failed to schedule ReadableStream read");
  }

 private:
  StateShare state_;
  std::shared_ptr<ReadFunction> function_;
};

// ---- opening

marshal::Result<napi_value> get_property(napi_env env, napi_value object, const char* name,
                                         const char* text) {
  napi_value value = nullptr;
  if (napi_status status = napi_get_named_property(env, object, name, &value); status != napi_ok) {
    return marshal::failure(status, text);
  }
  return value;
}

marshal::Result<napi_value> call(napi_env env, napi_value receiver, napi_value function, size_t argc,
                                 const napi_value* argv, const char* text) {
  napi_value result = nullptr;
  if (napi_status status = napi_call_function(env, receiver, function, argc, argv, &result);
      status != napi_ok) {
    return marshal::failure(status, text);
  }
  return result;
}

// The bound `reader.read`, locking the stream to its reader.
marshal::Result<napi_value> bound_read(napi_env env, napi_value stream) {
  marshal::Result<napi_value> get_reader =
      get_property(env, stream, "getReader", "Get getReader on ReadableStream failed");
  if (!get_reader) return get_reader;
  marshal::Result<napi_value> reader =
      call(env, stream, *get_reader, 0, nullptr, "Call getReader on ReadableStreamReader failed");
  if (!reader) return reader;
  marshal::Result<napi_value> read =
      get_property(env, *reader, "read", "Get read from ReadableStreamDefaultReader failed");
  if (!read) return read;
  marshal::Result<napi_value> bind =
      get_property(env, *read, "bind", "Get bind from ReadableStreamDefaultReader::read failed");
  if (!bind) return bind;
  // Binding fixes the reader as the receiver, which lets start_read call the function with
  // undefined as its this value.
  return call(env, *read, *bind, 1, &*reader, "Call bind from ReadableStreamDefaultReader::read failed");
}

// Drops one share; the state itself goes with the last of them.
void free_state_share(napi_env, void* data, void*) { delete static_cast<StateShare*>(data); }

// One function per reaction for the reader's whole life; each holds a share
// of the state until the engine collects it.
marshal::Result<napi_ref> make_reaction(napi_env env, const char* name, napi_callback callback,
                                        const StateShare& state) {
  // The share's address is the data pointer that reaction_data hands back, so the share must live
  // as long as the function does.
  auto share = std::make_unique<StateShare>(state);
  napi_value function = nullptr;
  if (napi_status status =
          napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, share.get(), &function);
      status != napi_ok) {
    return marshal::failure(status,
                            std::string("Failed to create the ") + name + " function of ReadableStream read");
  }
  if (napi_status status = napi_add_finalizer(env, function, share.get(), free_state_share, nullptr, nullptr);
      status != napi_ok) {
    return marshal::failure(status, "Failed to add a finalizer to a reaction of ReadableStream read");
  }
  // From here the finaliser owns the share, so a failure below must not free it as well.
  share.release();
  napi_ref ref = nullptr;
  // A count of 1 makes the reference strong, keeping the function from being collected between
  // reads.
  if (napi_status status = napi_create_reference(env, function, 1, &ref); status != napi_ok) {
    return marshal::failure(status, "Failed to create a reference to a reaction of ReadableStream read");
  }
  return ref;
}

}  // namespace

marshal::Result<std::unique_ptr<ChunkSource>> open_source_reader(napi_env env, napi_value value) {
  marshal::Result<napi_value> read = bound_read(env, value);
  if (!read) return unexpected(std::move(read).error());

  auto context = std::make_unique<ReadContext>();
  context->state = std::make_shared<ReaderState>();
  context->function = std::make_shared<ReadFunction>();
  constexpr struct {
    const char* name;
    napi_callback callback;
  } kReactions[kReactionCount] = {
      {"then", read_fulfilled}, {"catch", read_rejected}, {"finally", read_settled}};
  for (size_t i = 0; i < kReactionCount; ++i) {
    marshal::Result<napi_ref> reaction =
        make_reaction(env, kReactions[i].name, kReactions[i].callback, context->state);
    if (!reaction) {
      // References made in earlier rounds are deleted; the entries not reached are still null and
      // are skipped.
      finalize_read_function(env, context.release(), nullptr);
      return unexpected(std::move(reaction).error());
    }
    context->reactions[i] = *reaction;
  }
  if (napi_status status = napi_create_reference(env, *read, 1, &context->read); status != napi_ok) {
    finalize_read_function(env, context.release(), nullptr);
    return marshal::failure(status, "Failed to create a reference to the bound read of ReadableStream");
  }

  napi_value name = nullptr;
  if (napi_status status = napi_create_string_utf8(env, "ReadableStream read", NAPI_AUTO_LENGTH, &name);
      status != napi_ok) {
    finalize_read_function(env, context.release(), nullptr);
    return marshal::failure(status, "Create the resource name of ReadableStream read failed");
  }
  napi_threadsafe_function function = nullptr;
  // The queue size of 0 means no limit, which costs nothing as read_in_flight admits one request
  // at a time. The thread count of 1 is the use that ReadFunction::release gives back.
  if (napi_status status =
          napi_create_threadsafe_function(env, *read, nullptr, name, 0, 1, context.get(),
                                          finalize_read_function, context.get(), call_read, &function);
      status != napi_ok) {
    // A function that was not created never runs its finaliser, so the context is still ours to
    // free.
    finalize_read_function(env, context.release(), nullptr);
    return marshal::failure(status, "Create the threadsafe function of ReadableStream read failed");
  }
  ReadContext* owned = context.release();  // the host's until the finaliser runs
  // Set before the SourceReader exists, so no request can find the handle empty.
  owned->function->set(function);
  {
    std::lock_guard lock(owned->state->mutex);
    owned->state->context = owned;
  }
  auto reader = std::make_unique<SourceReader>(owned->state, owned->function);
  // A pipeline waiting on its source must not keep the process alive by itself.
  if (napi_status status = napi_unref_threadsafe_function(env, function); status != napi_ok) {
    // The SourceReader goes out of scope here, and its destructor releases the function, whose
    // finaliser then frees the context.
    return marshal::failure(status, "Unref the threadsafe function of ReadableStream read failed");
  }
  return std::unique_ptr<ChunkSource>(std::move(reader));
}

}  // namespace snapframe::web_stream
