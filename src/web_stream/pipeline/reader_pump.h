#pragma once
// The task that moves a source's chunks into a pipeline's input channel, one
// chunk asked for at a time, until the source ends or fails, the codec body
// stops taking input, or the output's receiver is gone. It holds no thread
// while it waits.

#include <memory>

#include "runtime/spawn_result.h"
#include "web_stream/pipeline/chunk_source.h"
#include "web_stream/pipeline/items.h"

namespace snapframe::web_stream {

// Starts the pump on the runtime's executor. `output_watch` is used only to
// notice that the reader of the output has gone away. A pump the executor
// refuses has already let go of everything it was given.
runtime::SpawnResult spawn_reader_pump(std::unique_ptr<ChunkSource> source, InputSender input,
                                       OutputSender output_watch);

}  // namespace snapframe::web_stream
