#pragma once
// SignalTaskList: the calls registered on one signal object, attached to it
// with napi_wrap and recognised as ours by a type tag. The signal's
// "onabort" handler cancels those of them whose work is still queued.

#include <memory>
#include <vector>

#include "host/node_api.h"
#include "marshal/addon_error.h"
#include "oneshot/task_state.h"

namespace snapframe::oneshot {

class SignalTaskList {
 public:
  void append(std::shared_ptr<TaskCell> cell);

  // Cancels each registered call that is queued and not yet settled.
  void cancel_queued(napi_env env);

 private:
  std::vector<std::shared_ptr<TaskCell>> cells_;
  size_t prune_at_ = 64;
};

// Registers a call on `signal` and returns its cell (the caller stores the
// work handle there once queued); nullptr for undefined or null, which mean
// no signal. Any object is accepted and its "onabort" property replaced.
// Refused: values that cannot be wrapped ("Wrap AbortSignal failed"), and
// objects that carry another module's native attachment, which they keep.
marshal::Result<std::shared_ptr<TaskCell>> register_on_signal(napi_env env, napi_value signal);

// The message for an object that carries someone else's native attachment.
extern const char* const kForeignSignalMessage;

}  // namespace snapframe::oneshot
