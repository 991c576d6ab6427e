#pragma once
// InputData: a data argument, either a string copied out as UTF-8 or the
// visible bytes of a Uint8Array, viewed in place for the call or copied for
// work that outlives it.

#include <cstdint>
#include <optional>
#include <string>

#include "codec/bytes.h"
#include "host/node_api.h"
#include "marshal/addon_error.h"
#include "marshal/work_buffer.h"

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
  static InputData from_view(codec::Bytes view) {
    static constexpr uint8_t kNoBytes = 0;
    InputData input;
    input.view_ = view.empty() ? codec::Bytes(&kNoBytes, 0) : view;
    return input;
  }

  // A moved copy keeps its heap address; only short text may live inside
  // the string itself.
  InputData(InputData&& other) noexcept { *this = std::move(other); }
  InputData& operator=(InputData&& other) noexcept {
    text_ = std::move(other.text_);
    owns_text_ = other.owns_text_;
    copy_ = std::move(other.copy_);
    view_ = owns_text_ ? text_view() : other.view_;
    return *this;
  }

  // Valid while this value lives (a view not owned: only during the call).
  codec::Bytes bytes() const noexcept { return view_; }

  // Copies a viewed array's bytes into memory of this value's own, for work
  // that runs after the call has returned: nothing JavaScript then does to
  // the array (resize, transfer, detach, collection) can reach the bytes.
  // Node-API cannot pin an array's memory, so a copy is the sound form.
  // Fails with GenericFailure when memory runs out. Text is a copy already.
  Result<void> own_bytes();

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
  WorkBuffer copy_;  // an owned copy of a view
  codec::Bytes view_;
};

// A view valid only until the current callback returns (own_bytes() keeps
// it longer). Anything but a string or a Uint8Array fails with InvalidArg
// and the wrong-data-type message.
Result<InputData> read_input_data(napi_env env, napi_value value);

// The text of a failed input copy.
inline constexpr const char* kInputCopyFailedText = "failed to allocate memory for the input";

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
