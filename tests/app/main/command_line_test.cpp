// The command line: each option alone and together, every way of getting it wrong gives
// one line that names the problem, and the help names every option, variable, file and
// exit status in lines that fit a terminal.

#include <gtest/gtest.h>

#include "app/engine/trade_host.h"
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

  EXPECT_FALSE(Parse({}).options.caFile);
  for (const auto& arguments : {std::vector<std::string_view>{"--ca-file", "/tmp/my ca.pem"},
                                std::vector<std::string_view>{"--ca-file=/tmp/my ca.pem"}}) {
    const CommandLineParse parse = Parse(arguments);
    EXPECT_EQ(parse.error, "");
    EXPECT_EQ(parse.options.caFile, "/tmp/my ca.pem");
    EXPECT_FALSE(parse.options.watchesFile);
  }

  const CommandLineParse all =
      Parse({"--print-watches", "--help", "--version", "--watches=a", "--ca-file", "b"});
  EXPECT_EQ(all.error, "");
  EXPECT_TRUE(all.options.printWatches);
  EXPECT_TRUE(all.options.help);
  EXPECT_TRUE(all.options.version);
  EXPECT_EQ(all.options.watchesFile, "a");
  EXPECT_EQ(all.options.caFile, "b");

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
      {{"--ca-file"}, "option '--ca-file' needs a FILE (see vantrel --help)"},
      {{"--ca-file="}, "option '--ca-file' needs a FILE (see vantrel --help)"},
      {{"--ca-file=a", "--ca-file=b"}, "option '--ca-file' is given twice (see vantrel --help)"},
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

TEST(CommandLine, HelpNamesEveryOptionVariableFileAndStatus) {
  const std::string help = CommandLineHelp();
  // Each at the start of a line of its section, so that a name lost from a table, or
  // swallowed into another row's wrapped text, is caught.
  const char* const named[] = {
      "\nOptions:\n",
      "\n  --watches FILE ",
      "\n  --ca-file FILE ",
      "\n  --print-watches ",
      "\n  --export-history ",
      "\n  --watch N ",
      "\n  --help ",
      "\n  --version ",
      "\n\nEnvironment:\n",
      "\n  VANTREL_TRADE_HOST ",
      "\n  VANTREL_CA_FILE ",
      "\n  XDG_CONFIG_HOME ",
      "\n  XDG_DATA_HOME ",
      "\n  XDG_RUNTIME_DIR ",
      "\n  $XDG_CONFIG_HOME/vantrel/watches.json\n",
      "\n  $XDG_CONFIG_HOME/vantrel/settings.ini\n",
      "\n  $XDG_DATA_HOME/vantrel/history.sqlite3\n",
      "\n  $XDG_RUNTIME_DIR/vantrel.socket\n",
      "\n\nExit status:\n",
      "\n  0 ",
      "\n  1 ",
      "\n  2 ",
  };
  for (const char* name : named) {
    EXPECT_NE(help.find(name), std::string::npos) << name << " in\n" << help;
  }
  EXPECT_NE(help.find("~/.config"), std::string::npos);
  EXPECT_NE(help.find("~/.local/share"), std::string::npos);
  // The build's default host is said where the variable is.
  EXPECT_NE(help.find(std::string(BuiltInTradeHost())), std::string::npos);
}

TEST(CommandLine, HelpFitsEightyColumnsAndKeepsEveryWord) {
  const std::string help = CommandLineHelp();
  ASSERT_TRUE(help.ends_with('\n'));
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    const std::string_view line(help.data() + start, end - start);
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_FALSE(line.ends_with(' ')) << "'" << line << "'";
    start = end + 1;
  }
  // Wrapping breaks at spaces only: the long texts read whole once the line breaks and
  // the indentation are taken out.
  std::string flowing;
  for (const char c : help) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) {
      flowing += c;
    } else if (!flowing.empty() && flowing.back() != ' ') {
      flowing += ' ';
    }
  }
  for (const char* text :
       {"trust the certificates in FILE as well as the system's, for a self-hosted or "
        "simulated trade service",
        "no display to open the window on, a price history that cannot be read by "
        "--export-history, or a running Vantrel that does not answer a second start"}) {
    EXPECT_NE(flowing.find(text), std::string::npos) << text << " in\n" << help;
  }
}

}  // namespace
}  // namespace vantrel
