#pragma once
// Environment variables as the process sees them now. On Windows the C
// runtime keeps its own copy of the environment, taken at start-up, which
// misses what the host sets later (Node's process.env writes go to the
// system's block only), so there the system is asked.

#include <optional>
#include <string>

namespace snapframe::runtime {

std::optional<std::string> environment_variable(const char* name);

}  // namespace snapframe::runtime
