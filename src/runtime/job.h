#pragma once
// The unit of work the executor and the blocking pool run.

#include "runtime/unique_function.h"

namespace snapframe::runtime {

using Job = UniqueFunction<void()>;

}  // namespace snapframe::runtime
