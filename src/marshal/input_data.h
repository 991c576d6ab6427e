#pragma once
// InputData: a data argument, either a string copied out as UTF-8 or the
// visible bytes of a Uint8Array viewed in place (never copied).

#include <cstdint>
#include <optional>
#include <string>

#include "codec/bytes.h"
#include "host/node_api.h"
#include "marshal/addon_error.h"
#include "marshal/retained_ref.h"

namespace snapframe::marshal {

class InputData {
 public:
  static InputData from_text(std::string text) {
    InputData input;
    input.text_ = std::move(text);
    input.owns_text_ = true;
    input.view_ = input.text_view();
    return input;
  }
  // A zero-length view is replaced by one at a valid address, so that no
  // null pointer (a detached buffer's) ever reaches memcpy.
  static InputData from_view(codec::Bytes view, RetainedRef array = {}) {
    static constexpr uint8_t kNoBytes = 0;
    InputData input;
    input.view_ = view.empty() ? codec::Bytes(&kNoBytes, 0) : view;
    input.array_ = std::move(array);
    return input;
  }

  InputData(InputData&& other) noexcept { *this = std::move(other); }
  InputData& operator=(InputData&& other) noexcept {
    text_ = std::move(other.text_);
    owns_text_ = other.owns_text_;
    view_ = owns_text_ ? text_view() : other.view_;
    array_ = std::move(other.array_);
    return *this;
  }

  // Valid while this value lives (borrowed views: only during the call).
  codec::Bytes bytes() const noexcept { return view_; }

  // Takes the view of `value` (the array it was read from) again. JavaScript
  // that ran since then (an option getter, a proxy trap, a setter) may have
  // detached or shrunk its buffer. Text needs nothing.
  Result<void> refresh_view(napi_env env, napi_value value);

 private:
  InputData() = default;
  codec::Bytes text_view() const noexcept {
    return codec::Bytes(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
  }

  std::string text_;
  bool owns_text_ = false;
  codec::Bytes view_;
  RetainedRef array_;  // set for retained Uint8Array inputs only
};

// Borrowed: a view valid only until the current callback returns. Anything
// but a string or a Uint8Array fails with InvalidArg and the wrong-data-type
// message.
Result<InputData> read_input_data(napi_env env, napi_value value);

// Retained: a Uint8Array is also held by a reference (released when the
// InputData is dropped, on any thread), so its bytes outlive the call.
Result<InputData> read_retained_input_data(napi_env env, napi_value value);

// The data argument of Decompressor.update: a Uint8Array and nothing else
// (no string alternative), viewed in place for the call; a detached buffer
// reads as empty. Errors: "Failed to create reference from TypedArray" for
// values that are no object (strings, numbers, undefined), "Get TypedArray
// info failed" for other objects, "Expected Uint8Array, got {Name}Array"
// for other typed arrays.
Result<codec::Bytes> read_uint8_array(napi_env env, napi_value value);

// The wrong-data-type message, for tests of its exact text.
extern const char* const kWrongDataTypeMessage;

}  // namespace snapframe::marshal
