/*
 * Success and failure overwrite the same static record, whose fixed address sf_result hands out;
 * the return code tells which of its fields matter.
 */
#include "wasm/call_result.h"

#include <utility>

namespace snapframe::wasm {
namespace {

CallResult g_result;
std::string g_text;

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int32_t succeed(codec::Bytes output) {
  g_result = CallResult{address(output.data()), static_cast<uint32_t>(output.size()), 0, 0, 0};
  return kCallOk;
}

int32_t fail(codec::CodecError error) {
  // Moved into static storage before its address is taken: the record holds only a pointer, and
  // error is gone once this returns.
  g_text = std::move(error.message);
  g_result = CallResult{0, 0, static_cast<uint32_t>(error.kind), address(g_text.data()),
                        static_cast<uint32_t>(g_text.size())};
  return kCallFailed;
}

SF_EXPORT(sf_result) const CallResult* sf_result() { return &g_result; }

}  // namespace snapframe::wasm
