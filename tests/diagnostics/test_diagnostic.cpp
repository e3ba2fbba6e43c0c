#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"

namespace vistrel {

namespace {

std::vector<std::string> lines;
void collect(vistrel::DiagnosticLevel, const char* line) {
  lines.emplace_back(line);
}

class DiagnosticTest : public testing::Test {
 protected:
  void SetUp() override { lines.clear(); }
  void TearDown() override { vistrel::setDiagnosticSink(nullptr, vistrel::DiagnosticLevel::error); }
};

TEST_F(DiagnosticTest, OnlyLevelsUpToTheChosenOneAreWritten) {
  using vistrel::DiagnosticLevel;
  struct Case {
    DiagnosticLevel maximum;
    size_t written;  // of one message at each of the four levels
  };
  for (const Case& c : {Case{DiagnosticLevel::error, 1}, Case{DiagnosticLevel::warning, 2},
                        Case{DiagnosticLevel::info, 3}, Case{DiagnosticLevel::debug, 4}}) {
    lines.clear();
    vistrel::setDiagnosticSink(collect, c.maximum);
    for (DiagnosticLevel level : {DiagnosticLevel::error, DiagnosticLevel::warning,
                                  DiagnosticLevel::info, DiagnosticLevel::debug}) {
      vistrel::diagnostic(level, "test", "message");
    }
    EXPECT_EQ(lines.size(), c.written) << static_cast<int>(c.maximum);
  }
}

TEST_F(DiagnosticTest, ALineNamesLevelAndComponent) {
  vistrel::setDiagnosticSink(collect, vistrel::DiagnosticLevel::warning);
  vistrel::diagnostic(vistrel::DiagnosticLevel::warning, "camera", "no frame yet");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "vistrel warning [camera]: no frame yet");
}

TEST_F(DiagnosticTest, ASystemErrorCarriesTheCallAndItsReason) {
  vistrel::setDiagnosticSink(collect, vistrel::DiagnosticLevel::error);
  vistrel::systemDiagnostic(vistrel::DiagnosticLevel::error, "v4l2", "cannot read a frame",
                            "VIDIOC_DQBUF", ENODEV);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("vistrel error [v4l2]: cannot read a frame: VIDIOC_DQBUF: ") +
                          std::strerror(ENODEV));
}

}  // namespace

}  // namespace vistrel
