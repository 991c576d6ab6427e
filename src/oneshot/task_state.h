#pragma once
// The state of one promise-returning call, shared between its task and the
// task list of the signal it was given. Touched only on the JavaScript
// thread, so no atomics.

#include "host/node_api.h"

namespace snapframe::oneshot {

enum class TaskState {
  Pending,  // queued or running
  Aborted,  // a cancel request for its work succeeded; rejection follows
  Settled,  // its completion has run; the work handle is gone
};

struct TaskCell {
  TaskState state = TaskState::Pending;
  napi_async_work work = nullptr;  // set once the work is queued
};

}  // namespace snapframe::oneshot
