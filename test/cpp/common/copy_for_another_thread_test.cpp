// The copy for another thread: every byte lands, none beside it, whatever
// the length and the destination's alignment around the size where the
// streaming stores take over.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/copy_for_another_thread.h"

namespace snapframe {
namespace {

TEST(CopyForAnotherThread, CopiesExactlyTheBytesAtAnyLengthAndAlignment) {
  const size_t lengths[] = {0, 1, 100, kStreamFrom - 1, kStreamFrom, kStreamFrom + 1, kStreamFrom + 63,
                            kStreamFrom + 64, kStreamFrom + 65, 3 * kStreamFrom + 17};
  const size_t offsets[] = {0, 1, 7, 15, 16, 33};
  std::vector<uint8_t> source(3 * kStreamFrom + 100);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  for (size_t length : lengths) {
    for (size_t offset : offsets) {
      // One size for every length: g++ 12 for arm64 reads a size made from
      // the length as a possible overflow and warns on the copy.
      std::vector<uint8_t> out(source.size() + 128, 0xA5);
      copy_for_another_thread(out.data() + offset, source.data() + 3, length);
      for (size_t i = 0; i < offset + length + 64; ++i) {
        const bool inside = i >= offset && i < offset + length;
        const uint8_t expected = inside ? source[3 + i - offset] : 0xA5;
        ASSERT_EQ(out[i], expected) << "length " << length << ", offset " << offset << ", byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace snapframe
