#pragma once
// Invariant failures of the runtime that no input can reach end the process.

namespace snapframe::runtime {

// Writes "snapframe: fatal error: <message>" to stderr and aborts.
[[noreturn]] void fatal_error(const char* message) noexcept;

}  // namespace snapframe::runtime
