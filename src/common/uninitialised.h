#pragma once
// std::make_unique_for_overwrite for arrays, where the standard library
// lacks it (libc++ 14): room that is written before it is read, so zeroing
// it first would only cost time.

#include <cstddef>
#include <memory>
#include <type_traits>

namespace snapframe {

template <class Array>
  requires std::is_unbounded_array_v<Array>
std::unique_ptr<Array> make_uninitialised(std::size_t n) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
  return std::make_unique_for_overwrite<Array>(n);
#else
  return std::unique_ptr<Array>(new std::remove_extent_t<Array>[n]);
#endif
}

}  // namespace snapframe
