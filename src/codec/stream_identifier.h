#pragma once
// Escaping of a bad stream identifier body for its error text.

#include <string>

#include "codec/bytes.h"

namespace snapframe::codec {

// Printable ASCII 0x20-0x7E stands for itself except \ ' " (backslashed);
// tab, LF, CR as \t \n \r; every other byte as \xHH (lowercase hex).
std::string escape_stream_identifier(Bytes body);

}  // namespace snapframe::codec
