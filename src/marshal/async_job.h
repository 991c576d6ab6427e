#pragma once
// Background jobs on the host's worker pool (Node-API async work) that settle
// a promise. One mechanism serves every promise-returning call of the module.
//
// A Job is a movable type with
//   void execute();                        // pool thread: no Node-API, no JS
//   Result<napi_value> complete(napi_env); // JS thread, after execute() ran:
//                                          // the value to resolve with, or
//                                          // the error to reject with
// and optionally
//   void on_settled();                     // JS thread, after every outcome
//                                          // (cancelled and failed ones too)
// The job is destroyed on the JavaScript thread right after on_settled(), so
// references it holds are released there directly.

#include <memory>
#include <utility>

#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::marshal {

struct QueuedJob {
  napi_value promise;
  napi_async_work work;  // valid until the job has settled; for cancelling
};

namespace detail {

class JobRecord {
 public:
  virtual ~JobRecord() = default;
  virtual void execute() = 0;
  virtual Result<napi_value> complete(napi_env env) = 0;
  virtual void on_settled() = 0;

  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
};

template <class Job>
class TypedJobRecord final : public JobRecord {
 public:
  explicit TypedJobRecord(Job job) : job_(std::move(job)) {}
  void execute() override { job_.execute(); }
  Result<napi_value> complete(napi_env env) override { return job_.complete(env); }
  void on_settled() override {
    if constexpr (requires(Job& job) { job.on_settled(); }) job_.on_settled();
  }

 private:
  Job job_;
};

Result<QueuedJob> queue_job_record(napi_env env, std::unique_ptr<JobRecord> record);

}  // namespace detail

// Creates the promise and the async work for `job` and queues it. Failures
// are "Get undefined failed", "Create promise failed", "Create async work
// failed" or "Queue async work failed", each followed by " in
// queue_async_job"; the job is then dropped without running.
//
// On completion the promise is resolved or rejected as complete() says; work
// cancelled before it ran rejects with an Error whose message and name are
// "AbortError" and code "Cancelled". Failures to settle or to delete the work
// are thrown into JavaScript.
template <class Job>
Result<QueuedJob> queue_async_job(napi_env env, Job job) {
  return detail::queue_job_record(env, std::make_unique<detail::TypedJobRecord<Job>>(std::move(job)));
}

}  // namespace snapframe::marshal
