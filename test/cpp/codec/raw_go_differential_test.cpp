// Go's snappy package decodes every block we make, at every level: the
// corpus and the generated inputs, written to a directory that its checker reads.

#include <gtest/gtest.h>

#ifdef SNAPFRAME_GO_CHECK

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "raw_test_support.h"

namespace snapframe::codec::test {
namespace {

// Returns void because ASSERT_TRUE needs that; a failed write ends only this helper, and the
// calling test goes on.
void write_file(const std::filesystem::path& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

TEST(RawGoDifferential, GoDecodesOurBlocks) {
  auto inputs = generated_inputs();
  // Adds nothing when the corpus is absent, so the generated inputs are still checked.
  for (auto& file : corpus_files_and_chunks()) inputs.push_back(std::move(file));
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("snapframe-go-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& [name, data] : inputs) {
    for (CompressLevel level : kCompressLevels) {
      // The level in the stem keeps one input's blocks apart, and each .raw shares its stem with
      // the .snappy made from it.
      const std::string file = name + "-" + std::string(compress_level_name(level));
      write_file(dir / (file + ".raw"), data);
      auto block = compress_to_buffer(view(data), level);
      ASSERT_TRUE(block.has_value());
      write_file(dir / (file + ".snappy"), ByteVec(block->data(), block->data() + block->size()));
    }
  }
  const std::string command = std::string(SNAPFRAME_GO_CHECK) + " " + dir.string();
  const int status = std::system(command.c_str());
  // Removed before the status is checked, so a mismatch leaves no files behind either.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << command;
}

}  // namespace
}  // namespace snapframe::codec::test

#endif  // SNAPFRAME_GO_CHECK
