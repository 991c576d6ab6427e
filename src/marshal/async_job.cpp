/*
 * Runs a job record on the host's pool and settles its promise on the JavaScript thread.
 * queue_job_record() makes the promise and the work and hands the record to the work as its data
 * pointer; execute_job() runs it there, and complete_job() takes ownership back and settles it.
 * Settling steps return an optional error, empty on success, so that complete_job() can throw it
 * after cleaning up. When queuing fails, start_failed() winds the record up instead.
 */
#include "marshal/async_job.h"

#include <optional>

#include "marshal/js_error.h"

namespace snapframe::marshal {

namespace detail {

namespace {

void execute_job(napi_env, void* data) { static_cast<JobRecord*>(data)->execute(); }

// Rejects with the abort error; the error's construction is checked, since a
// half-made error must not reach the promise.
std::optional<AddonError> reject_cancelled(napi_env env, napi_deferred deferred) {
  Result<napi_value> error = error_to_js_checked(env, make_error(Status::Cancelled, "AbortError"));
  if (!error) return std::move(error).error();
  napi_value name = nullptr;
  if (napi_status status = napi_create_string_utf8(env, "AbortError", NAPI_AUTO_LENGTH, &name);
      status != napi_ok) {
    return error_from_status(status, "");
  }
  if (napi_status status = napi_set_named_property(env, *error, "name", name); status != napi_ok) {
    return error_from_status(status, "");
  }
  if (napi_status status = napi_reject_deferred(env, deferred, *error); status != napi_ok) {
    return error_from_status(status, "Reject AbortError failed");
  }
  return std::nullopt;
}

std::optional<AddonError> reject(napi_env env, napi_deferred deferred, AddonError error) {
  if (napi_status status = reject_with_error(env, deferred, std::move(error)); status != napi_ok) {
    return error_from_status(status, "Reject promise failed");
  }
  return std::nullopt;
}

std::optional<AddonError> settle(napi_env env, napi_status work_status, JobRecord& record,
                                 napi_deferred deferred) {
  // Cancelled work never ran execute(), so complete() must not be asked for a result here.
  if (work_status == napi_cancelled) return reject_cancelled(env, deferred);
  if (work_status != napi_ok) return reject(env, deferred, error_from_status(work_status, ""));
  Result<napi_value> value = record.complete(env);
  if (!value) return reject(env, deferred, std::move(value).error());
  if (napi_status status = napi_resolve_deferred(env, deferred, *value); status != napi_ok) {
    return error_from_status(status, "Resolve promise failed");
  }
  return std::nullopt;
}

void complete_job(napi_env env, napi_status work_status, void* data) {
  std::unique_ptr<JobRecord> record(static_cast<JobRecord*>(data));
  // Both handles are moved out because the record is destroyed below, before the work is deleted.
  napi_deferred deferred = std::exchange(record->deferred, nullptr);
  napi_async_work work = std::exchange(record->work, nullptr);
  std::optional<AddonError> error = settle(env, work_status, *record, deferred);
  // Clean up first, whatever happened; errors are thrown afterwards.
  record->on_settled();
  record.reset();
  // The work is deleted even when settling failed. An earlier error wins over one from the
  // deletion, since only one can be thrown.
  if (napi_status status = napi_delete_async_work(env, work); status != napi_ok && !error) {
    error = error_from_status(status, "Delete async work failed");
  }
  if (error) throw_error(env, std::move(*error));
}

// A promise that will never be returned still holds a deferred; resolving it
// frees that without raising an unhandled rejection.
void abandon_promise(napi_env env, napi_deferred deferred) {
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  napi_resolve_deferred(env, deferred, undefined);
}

Unexpected<AddonError> start_failed(napi_env env, JobRecord& record, napi_status status,
                                    const char* text) {
  // The deferred is null when no promise was made, and then there is nothing to abandon. The
  // record itself is freed by the caller's unique_ptr.
  if (record.deferred != nullptr) abandon_promise(env, std::exchange(record.deferred, nullptr));
  record.on_settled();
  return failure(status, text);
}

}  // namespace

Result<QueuedJob> queue_job_record(napi_env env, std::unique_ptr<JobRecord> record) {
  napi_value undefined = nullptr;
  if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
    return start_failed(env, *record, status, "Get undefined failed in queue_async_job");
  }
  napi_value promise = nullptr;
  if (napi_status status = napi_create_promise(env, &record->deferred, &promise); status != napi_ok) {
    // Null tells start_failed() that there is no promise to resolve.
    record->deferred = nullptr;
    return start_failed(env, *record, status, "Create promise failed in queue_async_job");
  }
  if (napi_status status = napi_create_async_work(env, promise, undefined, execute_job, complete_job,
                                                  record.get(), &record->work);
      status != napi_ok) {
    return start_failed(env, *record, status, "Create async work failed in queue_async_job");
  }
  if (napi_status status = napi_queue_async_work(env, record->work); status != napi_ok) {
    // Work that was not queued never reaches complete_job(), so it is deleted here, while the
    // record it points to still exists.
    napi_delete_async_work(env, record->work);
    return start_failed(env, *record, status, "Queue async work failed in queue_async_job");
  }
  // The pool may already be in execute(), but complete_job() cannot run until this thread returns
  // to the event loop, so the record is still there to read.
  QueuedJob queued{promise, record->work};
  record.release();  // owned by the work until complete_job
  return queued;
}

}  // namespace detail

}  // namespace snapframe::marshal
