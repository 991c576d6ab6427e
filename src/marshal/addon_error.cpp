#include "marshal/addon_error.h"

namespace snapframe {

AddonError error_from_status(napi_status status, std::string_view context) {
  return make_error(status_from_napi(status), std::string(context));
}

AddonError codec_failure(codec::CodecError error) {
  return make_error(Status::GenericFailure, std::move(error.message));
}

}  // namespace snapframe
