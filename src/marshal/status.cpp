/*
 * Converts Node-API status numbers to Status and Status to its text, the name table's length
 * bounding both.
 */
#include "marshal/status.h"

#include <array>

namespace snapframe::marshal {

namespace {

// Indexed by Status value, so the order must match the enum: GenericFailure is 9.
constexpr std::array<std::string_view, 23> kNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

}  // namespace

Status status_from_napi(napi_status status) {
  // Unsigned, so a negative status also fails the single bound check below.
  auto number = static_cast<uint32_t>(status);
  return number < kNames.size() ? static_cast<Status>(number) : Status::Unknown;
}

std::string_view status_name(Status status) {
  auto number = static_cast<uint32_t>(status);
  // Status::Unknown is 1024, past the 23 names, so it takes the fallback.
  return number < kNames.size() ? kNames[number] : "Unknown";
}

}  // namespace snapframe::marshal
