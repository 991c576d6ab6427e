/*
 * Looks up a variable, keeping unset (nullopt) apart from set but empty (an empty string).
 */
#include "runtime/environment.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace snapframe::runtime {

#if defined(_WIN32)

std::optional<std::string> environment_variable(const char* name) {
  std::string value(64, '\0');
  for (;;) {
    // A zero return can mean an empty value, so an ERROR_ENVVAR_NOT_FOUND left by an earlier call
    // must not linger.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: n is the size needed, with the terminator.
    if (n >= value.size()) {
      value.resize(n);
      continue;
    }
    // On success n excludes the terminator: a 5-character value cuts the 64-byte buffer to 5.
    value.resize(n);
    return value;
  }
}

#else

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

#endif

}  // namespace snapframe::runtime
