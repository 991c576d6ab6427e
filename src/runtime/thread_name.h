#pragma once
// Names runtime threads so that they can be told apart in a debugger or in
// `top -H`. Linux keeps at most 15 characters; longer names are cut.

namespace snapframe::runtime {

void name_current_thread(const char* name) noexcept;

}  // namespace snapframe::runtime
