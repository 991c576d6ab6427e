#pragma once
// Reading a JavaScript ReadableStream from runtime tasks. The stream's reader
// is taken once, on the JavaScript thread; each request for a chunk calls its
// read() there through a thread-safe function, and the promise's reactions
// hand the outcome back and wake the asking task. While the task's input
// queue has room, the reactions put each chunk in it themselves and start
// the next read at once, so a read costs no trip between threads. At most
// one read() is ever outstanding, which is all the back-pressure the source
// stream gets.

#include <memory>

#include "host/node_api.h"
#include "marshal/addon_error.h"
#include "web_stream/pipeline/chunk_source.h"

namespace snapframe::web_stream {

// Takes `value.getReader()` (locking the stream for good; the module never
// releases or cancels it) and wraps its read(). Each failed step is an error
// with that step's status and text. JavaScript thread.
marshal::Result<std::unique_ptr<ChunkSource>> open_source_reader(napi_env env, napi_value value);

}  // namespace snapframe::web_stream
