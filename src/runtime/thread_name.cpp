#include "runtime/thread_name.h"

#include <cstring>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace snapframe::runtime {

#if defined(_WIN32)

// Windows 10 1607 and later have SetThreadDescription; older systems and
// some emulators do not, so it is looked up rather than linked.
void name_current_thread(const char* name) noexcept {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
  }();
  if (set_description == nullptr) return;
  // Our names are ASCII; kept to the 15 characters Linux shows, alike everywhere.
  wchar_t wide[16] = {};
  for (size_t i = 0; i + 1 < std::size(wide) && name[i] != '\0'; ++i) {
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
  }
  set_description(GetCurrentThread(), wide);
}

#else

void name_current_thread(const char* name) noexcept {
  char truncated[16] = {};
  std::strncpy(truncated, name, sizeof truncated - 1);
#if defined(__APPLE__)
  pthread_setname_np(truncated);  // names only the calling thread
#else
  pthread_setname_np(pthread_self(), truncated);
#endif
}

#endif

}  // namespace snapframe::runtime
