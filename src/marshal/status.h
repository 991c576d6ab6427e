#pragma once
// Status: the code a JavaScript error carries. The values are the Node-API
// status numbers, so a failed call maps to its code without a table lookup.

#include <cstdint>
#include <string_view>

#include "host/node_api.h"

namespace snapframe::marshal {

enum class Status : uint32_t {
  Ok = 0,
  InvalidArg = 1,
  ObjectExpected = 2,
  StringExpected = 3,
  NameExpected = 4,
  FunctionExpected = 5,
  NumberExpected = 6,
  BooleanExpected = 7,
  ArrayExpected = 8,
  GenericFailure = 9,
  PendingException = 10,
  Cancelled = 11,
  EscapeCalledTwice = 12,
  HandleScopeMismatch = 13,
  CallbackScopeMismatch = 14,
  QueueFull = 15,
  Closing = 16,
  BigintExpected = 17,
  DateExpected = 18,
  ArrayBufferExpected = 19,
  DetachableArraybufferExpected = 20,
  WouldDeadlock = 21,
  NoExternalBuffersAllowed = 22,
  Unknown = 1024,
};

// Node-API statuses 0..22 keep their number; anything else is Unknown.
Status status_from_napi(napi_status status);

// The name JavaScript sees as the error's `code`, e.g. "InvalidArg".
std::string_view status_name(Status status);

}  // namespace snapframe::marshal
