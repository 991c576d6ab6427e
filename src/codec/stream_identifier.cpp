/*
 * Turns raw identifier bytes into printable ASCII in one pass, with no state kept between bytes.
 */
#include "codec/stream_identifier.h"

namespace snapframe::codec {

std::string escape_stream_identifier(Bytes body) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The longest escape is four characters (0x1B becomes \x1b), so this covers the worst case and
  // the appends need no reallocation.
  out.reserve(body.size() * 4);
  for (uint8_t byte : body) {
    switch (byte) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      default:
        if (byte >= 0x20 && byte <= 0x7E) {
          out += static_cast<char>(byte);
        } else {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        }
    }
  }
  return out;
}

}  // namespace snapframe::codec
