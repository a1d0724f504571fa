#pragma once

// The program's command line. Options are long names ("--watches FILE" or
// "--watches=FILE"); each is described once, in the table in command_line.cpp, which
// also makes the help text beside the environment variables, the files and the exit
// statuses. Parsed on the main thread before Qt starts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct CommandLine {
  std::optional<std::string> watchesFile;  // --watches FILE
  std::optional<std::string> caFile;       // --ca-file FILE: certificates trusted as well
  bool printWatches = false;               // --print-watches
  bool help = false;                       // --help
  bool version = false;                    // --version
  bool exportHistory = false;              // --export-history
  std::optional<int> exportWatch;          // --watch N (with --export-history)
};

struct CommandLineParse {
  CommandLine options;
  std::string error;  // one line, empty when the command line is good
};

// Reads the arguments that follow the program's name.
CommandLineParse ParseCommandLine(const std::vector<std::string_view>& arguments);

// What --help prints: a usage line, the options, the environment variables and the files
// the program reads and writes, and its exit statuses, in lines of at most 79 columns.
std::string CommandLineHelp();

}  // namespace vantrel
