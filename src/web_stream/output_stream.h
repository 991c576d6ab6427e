#pragma once
// A pipeline's output as a JavaScript byte ReadableStream: each pull takes
// one item off the output channel on the runtime and settles on the
// JavaScript thread by enqueuing a Buffer, closing the stream, or rejecting
// (which errors the stream). The host pulls only while a reader waits, so a
// reader that stops reading stops the producers once the channel is full.

#include "host/node_api.h"
#include "marshal/addon_error.h"
#include "web_stream/pipeline/items.h"

namespace snapframe::web_stream {

// `new globalThis.ReadableStream({ pull, cancel, type: "bytes" })`, with the
// constructor looked up at each call. A failure item errors the stream with
// the status `caller` gives it. JavaScript thread.
marshal::Result<napi_value> make_output_stream(napi_env env, OutputReceiver receiver,
                                               marshal::CodecCaller caller);

}  // namespace snapframe::web_stream
