#include "oneshot/signal_task_list.h"

#include <algorithm>

#include "marshal/js_error.h"

namespace snapframe::oneshot {

const char* const kForeignSignalMessage =
    "Wrap AbortSignal failed: the object already carries a native attachment of another module";

namespace {

// Marks the objects whose wrap is one of our task lists.
constexpr napi_type_tag kSignalTaskListTag = {0x5e1f9a0c3b7d4e21ULL, 0x8c6a2f4d19b0e375ULL};

void finalize_list(napi_env, void* data, void*) {
  std::unique_ptr<SignalTaskList> list(static_cast<SignalTaskList*>(data));
}

bool has_our_tag(napi_env env, napi_value object) {
  bool tagged = false;
  return napi_check_object_type_tag(env, object, &kSignalTaskListTag, &tagged) == napi_ok && tagged;
}

bool has_some_wrap(napi_env env, napi_value object) {
  void* attachment = nullptr;
  return napi_unwrap(env, object, &attachment) == napi_ok;
}

napi_value on_abort(napi_env env, napi_callback_info info) {
  napi_value self = nullptr;
  size_t argc = 0;
  if (napi_status status = napi_get_cb_info(env, info, &argc, nullptr, &self, nullptr);
      status != napi_ok) {
    marshal::throw_error(env, marshal::error_from_status(
                                  status, "Get callback info in AbortController abort callback failed"));
    return nullptr;
  }
  // The handler can be called on any `this`; only our own tag makes the
  // attachment safe to read as a task list.
  void* attachment = nullptr;
  if (!has_our_tag(env, self)) {
    marshal::throw_error(env, marshal::make_error(marshal::Status::InvalidArg,
                                                  "Unwrap SignalTaskList from AbortSignal failed"));
    return nullptr;
  }
  if (napi_status status = napi_unwrap(env, self, &attachment); status != napi_ok) {
    marshal::throw_error(env,
                         marshal::error_from_status(status, "Unwrap SignalTaskList from AbortSignal failed"));
    return nullptr;
  }
  static_cast<SignalTaskList*>(attachment)->cancel_queued(env);
  napi_value undefined = nullptr;
  if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
    marshal::throw_error(
        env, marshal::error_from_status(status, "Get undefined in AbortController abort callback failed"));
    return nullptr;
  }
  return undefined;
}

// Takes the list back off an object of ours, or starts one for an object
// that has none; nullptr when the object carries someone else's attachment.
marshal::Result<std::unique_ptr<SignalTaskList>> take_list(napi_env env, napi_value signal, bool ours) {
  if (ours) {
    void* attachment = nullptr;
    if (napi_remove_wrap(env, signal, &attachment) == napi_ok && attachment != nullptr) {
      return std::unique_ptr<SignalTaskList>(static_cast<SignalTaskList*>(attachment));
    }
    return std::make_unique<SignalTaskList>();
  }
  if (has_some_wrap(env, signal)) {
    return unexpected(marshal::make_error(marshal::Status::InvalidArg, kForeignSignalMessage));
  }
  return std::make_unique<SignalTaskList>();
}

marshal::Result<void> attach_list(napi_env env, napi_value signal, std::unique_ptr<SignalTaskList> list,
                                  bool ours) {
  if (napi_status status = napi_wrap(env, signal, list.get(), finalize_list, nullptr, nullptr);
      status != napi_ok) {
    return marshal::failure(status, "Wrap AbortSignal failed");
  }
  SignalTaskList* attached = list.release();  // the wrap's finaliser frees it
  if (ours) return {};
  if (napi_type_tag_object(env, signal, &kSignalTaskListTag) != napi_ok) {
    // Tagged by someone else: undo our wrap and leave the object as it was.
    void* attachment = nullptr;
    if (napi_remove_wrap(env, signal, &attachment) == napi_ok) {
      std::unique_ptr<SignalTaskList> undone(attached);
    }
    return unexpected(marshal::make_error(marshal::Status::InvalidArg, kForeignSignalMessage));
  }
  return {};
}

marshal::Result<void> install_handler(napi_env env, napi_value signal) {
  napi_value handler = nullptr;
  if (napi_status status = napi_create_function(env, "onabort", NAPI_AUTO_LENGTH, on_abort, nullptr,
                                                &handler);
      status != napi_ok) {
    return marshal::failure(status, "");
  }
  if (napi_status status = napi_set_named_property(env, signal, "onabort", handler);
      status != napi_ok) {
    return marshal::failure(status, "");
  }
  return {};
}

}  // namespace

void SignalTaskList::append(std::shared_ptr<TaskCell> cell) {
  // Settled entries can never be cancelled again; dropping them now and then
  // keeps a long-lived signal from growing without bound.
  if (cells_.size() >= prune_at_) {
    std::erase_if(cells_, [](const auto& entry) { return entry->state == TaskState::Settled; });
    prune_at_ = std::max<size_t>(64, cells_.size() * 2);
  }
  cells_.push_back(std::move(cell));
}

void SignalTaskList::cancel_queued(napi_env env) {
  for (const std::shared_ptr<TaskCell>& cell : cells_) {
    if (cell->state == TaskState::Settled || cell->work == nullptr) continue;
    // Fails once the work has started or finished; it then settles normally.
    cell->state = napi_cancel_async_work(env, cell->work) == napi_ok ? TaskState::Aborted
                                                                      : TaskState::Pending;
  }
}

marshal::Result<std::shared_ptr<TaskCell>> register_on_signal(napi_env env, napi_value signal) {
  napi_valuetype type = napi_undefined;
  if (napi_status status = napi_typeof(env, signal, &type); status != napi_ok) {
    return marshal::failure(status, "Failed to convert JavaScript value into an optional value");
  }
  if (type == napi_undefined || type == napi_null) return std::shared_ptr<TaskCell>();

  auto cell = std::make_shared<TaskCell>();
  bool ours = has_our_tag(env, signal);
  marshal::Result<std::unique_ptr<SignalTaskList>> list = take_list(env, signal, ours);
  if (!list) return unexpected(std::move(list).error());
  (*list)->append(cell);
  if (marshal::Result<void> attached = attach_list(env, signal, std::move(*list), ours); !attached) {
    return unexpected(std::move(attached).error());
  }
  if (marshal::Result<void> installed = install_handler(env, signal); !installed) {
    return unexpected(std::move(installed).error());
  }
  return cell;
}

}  // namespace snapframe::oneshot
