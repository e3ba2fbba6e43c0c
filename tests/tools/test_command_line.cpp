// The conventions every program shares: --help and -h print the usage on standard output with
// status 0, --version the project version, and anything unknown or malformed prints the usage
// on standard error with status 2.
#include <gtest/gtest.h>

#include <string>

#include "tools/tool_test_support.h"

namespace {

struct Program {
  const char* name;
  std::string binary;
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
  struct Mistake {
    const char* arguments;
    const char* message;
  };
  const std::string name = GetParam().name;
  const bool host = name == "vistrel-host";
  const Mistake mistakes[] = {
      {"--frobnicate", "unknown option --frobnicate"},
      {"-x", "unknown option -x"},
      {host ? "--seconds" : "--json", "needs a value"},
      {host ? "--seconds ''" : "--report ''", "needs a value"},
      {host ? "--width 12abc" : "--sample extra.png", host ? "whole number" : "takes no INPUT"},
      {host ? "extra" : "", host ? "unexpected argument extra" : "no INPUT given"},
  };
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
                         ::testing::Values(Program{"vistrel-track", kTrackTool},
                                           Program{"vistrel-host", kHostTool}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           return name.substr(name.find('-') + 1);
                         });

}  // namespace
