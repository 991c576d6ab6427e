// The module's initialisation: fills each environment's exports from a
// static table, creates the environment's CustomGC and registers its
// clean-up.

#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <span>
#include <string>

#include "module.h"

#include "host/node_api.h"
#include "marshal/custom_gc.h"
#include "marshal/js_error.h"
#include "oneshot/oneshot.h"
#ifndef _WIN32
#include "command/descriptor_codec.h"
#endif
#include "runtime/runtime.h"
#include "framed/compressor.h"
#include "framed/decompressor.h"
#include "web_stream/stream_transform.h"

namespace snapframe {

namespace {

struct FunctionExport {
  const char* js_name;
  const char* internal_name;  // named in the registration failure
  napi_callback callback;
};

struct ClassExport {
  const char* js_name;
  napi_callback constructor;  // nullptr: the inert default below
  std::span<const napi_property_descriptor> methods;
};

// Functions come first and in this order.
constexpr FunctionExport kFunctionExports[] = {
    {"compress", "compress", oneshot::compress},
    {"uncompress", "uncompress", oneshot::uncompress},
    {"compressSync", "compress_sync", oneshot::compress_sync},
    {"uncompressSync", "uncompress_sync", oneshot::uncompress_sync},
    {"compressStream", "compress_stream", web_stream::compress_stream},
    {"uncompressStream", "uncompress_stream", web_stream::uncompress_stream},
};

// Instance methods: writable, enumerable and configurable.
constexpr auto kMethodAttributes = static_cast<napi_property_attributes>(
    napi_writable | napi_enumerable | napi_configurable);

constexpr napi_property_descriptor kCompressorMethods[] = {
    {"update", nullptr, framed::compressor_update, nullptr, nullptr, nullptr, kMethodAttributes, nullptr},
    {"flush", nullptr, framed::compressor_flush, nullptr, nullptr, nullptr, kMethodAttributes, nullptr},
    {"finish", nullptr, framed::compressor_finish, nullptr, nullptr, nullptr, kMethodAttributes, nullptr},
};

constexpr napi_property_descriptor kDecompressorMethods[] = {
    {"update", nullptr, framed::decompressor_update, nullptr, nullptr, nullptr, kMethodAttributes, nullptr},
    {"finish", nullptr, framed::decompressor_finish, nullptr, nullptr, nullptr, kMethodAttributes, nullptr},
};

// The task type names reach JavaScript only as classes that cannot be built.
constexpr ClassExport kClassExports[] = {
    {"Compressor", framed::compressor_constructor, kCompressorMethods},
    {"Decompressor", framed::decompressor_constructor, kDecompressorMethods},
    {"CompressorFinish", nullptr, {}},
    {"DecompressorFinish", nullptr, {}},
    {"Enc", nullptr, {}},
    {"Dec", nullptr, {}},
};

napi_value no_constructor(napi_env env, napi_callback_info) {
  napi_throw_error(env, nullptr, "Class contains no `constructor`, can not new it!");
  return nullptr;
}

// The live-environment count and the runtime slot change together under
// this lock, so a clean-up that takes the runtime down can never interleave
// with an initialisation that counts itself in and expects one to exist.
std::mutex g_lifecycle_mutex;
uint32_t g_live_environments = 0;
std::atomic<bool> g_initialised{false};
std::atomic<uintptr_t> g_cleanup_hook_counter{0};

void cleanup_environment(void*) {
  // The last environment takes the process-wide task runtime down with it;
  // a later initialisation builds a new one.
  std::lock_guard lock(g_lifecycle_mutex);
  if (--g_live_environments == 0) runtime::shutdown_runtime();
}

void register_functions(napi_env env, napi_value exports) {
  for (const FunctionExport& entry : kFunctionExports) {
    napi_value function = nullptr;
    if (napi_status status = napi_create_function(env, entry.js_name, NAPI_AUTO_LENGTH, entry.callback,
                                                  nullptr, &function);
        status != napi_ok) {
      marshal::throw_error(
          env, marshal::error_from_status(
                   status, std::string("Failed to register function `") + entry.internal_name + "`"));
      continue;
    }
    if (napi_status status = napi_set_named_property(env, exports, entry.js_name, function);
        status != napi_ok) {
      marshal::throw_error(
          env, marshal::error_from_status(status,
                                          std::string("Failed to register export `") + entry.js_name + "`"));
    }
  }
}

// Methods go on the prototype as plain named functions rather than through
// the class template: a template method refuses a foreign `this` with the
// engine's own "Illegal invocation" before our type-tag check can answer
// with the module's error.
napi_status define_methods(napi_env env, napi_value klass,
                           std::span<const napi_property_descriptor> methods) {
  napi_value prototype = nullptr;
  napi_status status = napi_get_named_property(env, klass, "prototype", &prototype);
  for (const napi_property_descriptor& method : methods) {
    if (status != napi_ok) break;
    napi_value function = nullptr;
    status = napi_create_function(env, method.utf8name, NAPI_AUTO_LENGTH, method.method, method.data,
                                  &function);
    if (status != napi_ok) break;
    napi_property_descriptor named = method;
    named.method = nullptr;
    named.value = function;
    status = napi_define_properties(env, prototype, 1, &named);
  }
  return status;
}

void register_classes(napi_env env, napi_value exports) {
  for (const ClassExport& entry : kClassExports) {
    napi_callback constructor = entry.constructor ? entry.constructor : no_constructor;
    napi_value klass = nullptr;
    napi_status status =
        napi_define_class(env, entry.js_name, NAPI_AUTO_LENGTH, constructor, nullptr, 0, nullptr, &klass);
    if (status == napi_ok && !entry.methods.empty()) status = define_methods(env, klass, entry.methods);
    if (status == napi_ok) status = napi_set_named_property(env, exports, entry.js_name, klass);
    if (status != napi_ok) {
      marshal::throw_error(env, marshal::error_from_status(
                                    status, std::string("Failed to register class `") + entry.js_name + "`"));
    }
  }
}

// Internal functions for the package's own code: not enumerable, so the
// export surface (keys, typings) stays as it is.
void register_internal(napi_env env, napi_value exports) {
#ifndef _WIN32
  const napi_property_descriptor internal[] = {
      {"_runDescriptors", nullptr, command::run_descriptors, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"_isTerminal", nullptr, command::is_terminal, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  if (napi_status status = napi_define_properties(env, exports, std::size(internal), internal); status != napi_ok) {
    marshal::throw_error(env, marshal::error_from_status(status, "Failed to register the internal functions"));
  }
#else
  (void)env;
  (void)exports;
#endif
}

}  // namespace

napi_value initialise_module(napi_env env, napi_value exports) {
  // Later environments wait until the first one is fully set up.
  bool first = false;
  {
    std::lock_guard lock(g_lifecycle_mutex);
    first = g_live_environments++ == 0;
  }
  if (!first) g_initialised.wait(false);

  marshal::CustomGC::install(env);
  register_functions(env, exports);
  register_classes(env, exports);
  register_internal(env, exports);
  {
    std::lock_guard lock(g_lifecycle_mutex);
    runtime::ensure_runtime();
  }

  auto hook_argument = reinterpret_cast<void*>(g_cleanup_hook_counter.fetch_add(1));
  if (napi_status status = napi_add_env_cleanup_hook(env, cleanup_environment, hook_argument);
      status != napi_ok) {
    marshal::throw_error(env, marshal::error_from_status(status, "Failed to add env cleanup hook"));
  }

  g_initialised.store(true);
  g_initialised.notify_all();
  return exports;
}

}  // namespace snapframe
