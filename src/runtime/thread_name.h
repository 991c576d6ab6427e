#pragma once
// Names the module's threads so that they can be told apart in a debugger
// or in `top -H`: "snappy-" and the thread's role ("snappy-task-3",
// "snappy-blocking", "snappy-decompressor"). Linux keeps at most 15
// characters; longer names are cut.

namespace snapframe::runtime {

void name_current_thread(const char* name) noexcept;

}  // namespace snapframe::runtime
