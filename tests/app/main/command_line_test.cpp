// The command line: each option alone and together, and every way of getting it wrong
// gives one line that names the problem.

#include <gtest/gtest.h>

#include "app/main/command_line.h"

namespace vantrel {
namespace {

CommandLineParse Parse(std::vector<std::string_view> arguments) {
  return ParseCommandLine(arguments);
}

TEST(CommandLine, ReadsEachOption) {
  EXPECT_EQ(Parse({}).error, "");
  EXPECT_FALSE(Parse({}).options.watchesFile);

  for (const auto& arguments : {std::vector<std::string_view>{"--watches", "my file.json"},
                                std::vector<std::string_view>{"--watches=my file.json"}}) {
    const CommandLineParse parse = Parse(arguments);
    EXPECT_EQ(parse.error, "");
    EXPECT_EQ(parse.options.watchesFile, "my file.json");
  }
  // A value that looks like an option is still the file's name.
  EXPECT_EQ(Parse({"--watches", "--help"}).options.watchesFile, "--help");
  EXPECT_FALSE(Parse({"--watches", "--help"}).options.help);

  const CommandLineParse all = Parse({"--print-watches", "--help", "--version", "--watches=a"});
  EXPECT_EQ(all.error, "");
  EXPECT_TRUE(all.options.printWatches);
  EXPECT_TRUE(all.options.help);
  EXPECT_TRUE(all.options.version);
  EXPECT_EQ(all.options.watchesFile, "a");

  const CommandLineParse exporting = Parse({"--export-history", "--watch", "3"});
  EXPECT_EQ(exporting.error, "");
  EXPECT_TRUE(exporting.options.exportHistory);
  EXPECT_EQ(exporting.options.exportWatch, 3);
  EXPECT_FALSE(Parse({"--export-history"}).options.exportWatch);
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate' (see vantrel --help)"},
      {{"--watches=a", "-x"}, "unknown option '-x' (see vantrel --help)"},
      {{"--help=yes"}, "option '--help' takes no value (see vantrel --help)"},
      {{"--watches"}, "option '--watches' needs a FILE (see vantrel --help)"},
      {{"--watches="}, "option '--watches' needs a FILE (see vantrel --help)"},
      {{"--watches", "a", "--watches", "b"},
       "option '--watches' is given twice (see vantrel --help)"},
      {{"watches.json"}, "unexpected argument 'watches.json' (see vantrel --help)"},
      {{"--watch", "2"}, "option '--watch' goes with --export-history (see vantrel --help)"},
      {{"--export-history", "--watch", "0"},
       "option '--watch' needs a watch number, not '0' (see vantrel --help)"},
      {{"--export-history", "--watch=2x"},
       "option '--watch' needs a watch number, not '2x' (see vantrel --help)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.arguments).error, c.error) << c.arguments.front();
  }
}

TEST(CommandLine, HelpListsEveryOption) {
  const std::string help = CommandLineHelp();
  for (const char* option : {"\n  --watches FILE ", "\n  --print-watches ", "\n  --help ",
                             "\n  --version ", "\n  --export-history ", "\n  --watch N "}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << " in\n" << help;
  }
}

}  // namespace
}  // namespace vantrel
