// The conventions every program shares: --help and -h print the usage on standard output with
// status 0, --version the project version, and anything unknown or malformed prints the usage
// on standard error with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_test_support.h"

namespace vistrel {

namespace {

struct Mistake {
  const char* arguments;
  const char* message;
};

struct Program {
  const char* name;
  std::string binary;
  std::vector<Mistake> ownMistakes;  // besides the unknown options every program refuses
};

void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

class CommandLine : public ToolTest, public ::testing::WithParamInterface<Program> {
 protected:
  ToolRun call(const std::string& arguments) { return runProgram(GetParam().binary, arguments); }
  std::string usageLine() const { return std::string("usage: ") + GetParam().name + " "; }
};

TEST_P(CommandLine, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const ToolRun result = call(option);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind(usageLine(), 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--version"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Exit status"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

TEST_P(CommandLine, OptionsAreReadInOrderSoAnEarlierMistakeBeatsHelp) {
  const ToolRun result = call("--frobnicate --help");
  EXPECT_EQ(result.status, 2) << "the unknown option comes first";
  const ToolRun later = call("--help --frobnicate");
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.out.rfind(usageLine(), 0), 0u);
}

TEST_P(CommandLine, VersionIsTheProjectVersion) {
  const ToolRun result = call("--version");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string(GetParam().name) + " " + VISTREL_PROJECT_VERSION + "\n");
  EXPECT_EQ(result.err, "");
}

TEST_P(CommandLine, MistakesGiveTheUsageOnStandardErrorWithStatusTwo) {
  const std::string name = GetParam().name;
  std::vector<Mistake> mistakes = {
      {"--frobnicate", "unknown option --frobnicate"},
      {"-x", "unknown option -x"},
  };
  mistakes.insert(mistakes.end(), GetParam().ownMistakes.begin(), GetParam().ownMistakes.end());
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.arguments);
    const ToolRun result = call(m.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(name + ": ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(m.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\n" + usageLine()), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine,
                         ::testing::Values(Program{"vistrel-track",
                                                   kTrackTool,
                                                   {{"--json", "needs a value"},
                                                    {"--report ''", "needs a value"},
                                                    {"--sample extra.png", "takes no INPUT"},
                                                    {"", "no INPUT given"}}},
                                           Program{"vistrel-host",
                                                   kHostTool,
                                                   {{"--seconds", "needs a value"},
                                                    {"--seconds ''", "needs a value"},
                                                    {"--width 12abc", "whole number"},
                                                    {"extra", "unexpected argument extra"}}},
                                           Program{"vistrel-vmc",
                                                   kVmcTool,
                                                   {{"--port", "needs a value"},
                                                    {"--host ''", "needs a value"},
                                                    {"--port 12abc", "whole number"},
                                                    {"--sample extra.png", "give one source"}}}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           return name.substr(name.find('-') + 1);
                         });

}  // namespace

}  // namespace vistrel
