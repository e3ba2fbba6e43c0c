// The model bytes built into the library are exactly the prepared files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "models/embedded_models.h"

namespace vistrel {

namespace {

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expectEmbeddedCopyOf(const EmbeddedModel& model, const std::string& path) {
  const std::vector<unsigned char> file = readFile(path);
  ASSERT_FALSE(file.empty()) << path;
  ASSERT_NE(model.data, nullptr);
  ASSERT_EQ(model.size, file.size()) << path;
  EXPECT_TRUE(std::equal(file.begin(), file.end(), model.data)) << path;
  // The assembler file places each model on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(model.data) % 64, 0u);
}

}  // namespace

TEST(EmbeddedModels, DetectorIsThePreparedFile) {
  expectEmbeddedCopyOf(detectorModel(), VISTREL_DETECTOR_ONNX);
}

TEST(EmbeddedModels, LandmarkNetworkIsThePreparedFileOrAbsent) {
#if VISTREL_HAVE_LANDMARK_MODEL
  expectEmbeddedCopyOf(landmarkModel(), VISTREL_LANDMARK_ONNX);
#else
  EXPECT_EQ(landmarkModel().data, nullptr);
  EXPECT_EQ(landmarkModel().size, 0u);
#endif
}

}  // namespace vistrel
