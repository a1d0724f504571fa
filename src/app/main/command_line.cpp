/*
 * One table of options drives both the parser and the help text, so an option added to it is
 * parsed and listed at once. ParseCommandLine splits "--name=value", finds the name in the table,
 * and rejects unknown names, repeats, stray values and missing values; otherwise it calls the
 * entry's apply to fill a CommandLine. The first error ends the parse. CommandLineHelp turns the
 * same table, plus fixed rows for the environment, the files and the exit statuses, into titled
 * sections. AppendSection chooses a layout for each section, and AppendWrapped wraps its text at
 * 79 columns.
 */
#include "app/main/command_line.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>

#include "app/engine/trade_host.h"

namespace vantrel {
namespace {

// An entry of the option table. The parser uses valueName to decide whether to take a value, and
// the help shows it after the name.
struct Option {
  std::string_view name;       // with its dashes
  std::string_view valueName;  // empty: the option takes no value
  std::string_view help;
  // Stores the option (and its value); returns an error line, or empty when good.
  std::function<std::string(CommandLine&, std::string_view value)> apply;
};

// A function-local static, built on the first call. Parsing and help both read it, and help lists
// the options in this order.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"--watches", "FILE",
       "read the watches from FILE instead of $XDG_CONFIG_HOME/vantrel/watches.json",
       [](CommandLine& line, std::string_view value) {
         line.watchesFile = std::string(value);
         return std::string();
       }},
      {"--ca-file", "FILE",
       "trust the certificates in FILE as well as the system's, for a self-hosted or "
       "simulated trade service",
       [](CommandLine& line, std::string_view value) {
         line.caFile = std::string(value);
         return std::string();
       }},
      {"--print-watches", "", "print the built-in watches as a watch file and exit",
       [](CommandLine& line, std::string_view) {
         line.printWatches = true;
         return std::string();
       }},
      {"--export-history", "", "write the price history as CSV on standard output and exit",
       [](CommandLine& line, std::string_view) {
         line.exportHistory = true;
         return std::string();
       }},
      {"--watch", "N", "with --export-history: only watch N (1 is the first watch)",
       [](CommandLine& line, std::string_view value) {
         int number = 0;
         // The whole value must be a number of at least 1. "2" gives 2, while "2x" fails because
         // end stops short, "0" fails the lower bound, and an out-of-range number fails through
         // its errc.
         const auto [end, failure] =
             std::from_chars(value.data(), value.data() + value.size(), number);
         if (failure != std::errc() || end != value.data() + value.size() || number < 1) {
           return "option '--watch' needs a watch number, not '" + std::string(value) + "'";
         }
         line.exportWatch = number;
         return std::string();
       }},
      {"--help", "", "show this help and exit",
       [](CommandLine& line, std::string_view) {
         line.help = true;
         return std::string();
       }},
      {"--version", "", "show the version and exit",
       [](CommandLine& line, std::string_view) {
         line.version = true;
         return std::string();
       }},
  };
  return options;
}

// One line of a help section: a name (an option, a variable, a file, a status) and what
// it means.
struct HelpRow {
  std::string head;
  std::string text;
};

constexpr std::size_t kHelpWidth = 79;     // the longest line --help prints
constexpr std::size_t kWidestColumn = 24;  // where a text may start beside its name

// Appends `text` from `column` on, wrapped at spaces so that no line passes kHelpWidth;
// `line` is what the first line starts with (no wider than `column`).
void AppendWrapped(std::string& help, std::string line, std::string_view text, std::size_t column) {
  // With column 20 this leaves 59 characters of text on each line.
  const std::size_t room = kHelpWidth - column;
  // Runs at least once, so a row with empty text still prints its head.
  do {
    // Pads the head, or the empty continuation prefix, with spaces up to the column. Callers keep
    // heads no wider than the column.
    line.resize(column, ' ');
    std::size_t take = text.size();
    if (take > room) {
      // Breaks at the last space at or before index room, so the line holds text[0, space). With
      // no such space, or only one at index 0, the text is cut hard at room.
      const std::size_t space = text.rfind(' ', room);
      take = space == std::string_view::npos || space == 0 ? room : space;
    }
    help += line.append(text.substr(0, take)) + "\n";
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    line.clear();
  } while (!text.empty());
}

// A titled section: two columns when the names are short, else each text under its name.
void AppendSection(std::string& help, std::string_view title, const std::vector<HelpRow>& rows) {
  std::size_t widest = 0;
  for (const HelpRow& row : rows) widest = std::max(widest, row.head.size());
  // Options: the widest head is "--export-history" (16), so 2+16+2=20 fits and the text starts at
  // column 20. Files: the long paths do not fit, so each text goes under its name at column 6.
  const bool besideName = 2 + widest + 2 <= kWidestColumn;
  const std::size_t column = besideName ? 2 + widest + 2 : 6;
  help += "\n" + std::string(title) + ":\n";
  for (const HelpRow& row : rows) {
    if (besideName) {
      AppendWrapped(help, "  " + row.head, row.text, column);
    } else {
      // The head alone at indent 2; AppendWrapped then starts its text at column 6 on the
      // following lines.
      help += "  " + row.head + "\n";
      AppendWrapped(help, "", row.text, column);
    }
  }
}

}  // namespace

CommandLineParse ParseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLineParse parse;
  // Holds the table's own names, which outlive the parse, so "--watch=1 --watch 2" counts as a
  // repeat.
  std::set<std::string_view> seen;
  // Returns at once. parse.options may already hold earlier options, so callers look at error
  // first.
  auto fail = [&](std::string error) {
    parse.error = std::move(error) + " (see vantrel --help)";
    return parse;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    std::optional<std::string_view> value;
    // Only arguments starting with "--" are split, at the first '=': "--watches=a=b" gives the
    // value "a=b".
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const Option* option = nullptr;
    for (const Option& candidate : Options()) {
      if (candidate.name == name) option = &candidate;
    }
    if (option == nullptr) {
      // Anything not starting with a dash is a stray argument. A lone "-" is reported as an
      // unknown option.
      if (!name.starts_with("-")) return fail("unexpected argument '" + std::string(name) + "'");
      return fail("unknown option '" + std::string(name) + "'");
    }
    if (!seen.insert(option->name).second) {
      return fail("option '" + std::string(name) + "' is given twice");
    }
    if (option->valueName.empty()) {
      if (value) return fail("option '" + std::string(name) + "' takes no value");
    } else {
      // The next argument is taken as the value whatever it looks like, so "--watches --help"
      // reads the watches from a file named "--help".
      if (!value && i + 1 < arguments.size()) value = arguments[++i];
      // Covers both "--watches=" and a value-taking option given last with nothing after it.
      if (!value || value->empty()) {
        return fail("option '" + std::string(name) + "' needs a " + std::string(option->valueName));
      }
    }
    // Options without a value receive an empty view.
    if (std::string error = option->apply(parse.options, value.value_or("")); !error.empty()) {
      return fail(std::move(error));
    }
  }
  // Checked after every argument, so "--watch 2 --export-history" is accepted in either order.
  if (parse.options.exportWatch && !parse.options.exportHistory) {
    return fail("option '--watch' goes with --export-history");
  }
  return parse;
}

std::string CommandLineHelp() {
  std::vector<HelpRow> options;
  for (const Option& option : Options()) {
    // The head shows the value's placeholder, for example "--watches FILE".
    std::string head(option.name);
    if (!option.valueName.empty()) {
      head += ' ';
      head += option.valueName;
    }
    options.push_back({std::move(head), std::string(option.help)});
  }
  const std::vector<HelpRow> environment = {
      {"VANTREL_TRADE_HOST",
       "the trade service's host or host:port (built-in: " + std::string(BuiltInTradeHost()) + ")"},
      {"VANTREL_CA_FILE", "as --ca-file; the option wins"},
      {"XDG_CONFIG_HOME", "folder of the watches and the settings (unset: ~/.config)"},
      {"XDG_DATA_HOME", "folder of the price history (unset: ~/.local/share)"},
      {"XDG_RUNTIME_DIR",
       "folder of the socket by which a second start finds Vantrel (unset: /tmp/vantrel-UID)"},
  };
  const std::vector<HelpRow> files = {
      {"$XDG_CONFIG_HOME/vantrel/watches.json", "the watches, unless --watches names a file"},
      {"$XDG_CONFIG_HOME/vantrel/settings.ini",
       "the settings: notifications, the alert tone and its volume"},
      {"$XDG_DATA_HOME/vantrel/history.sqlite3", "the price history"},
      {"$XDG_RUNTIME_DIR/vantrel.socket",
       "where a second start finds the running one, which then shows its window"},
  };
  const std::vector<HelpRow> statuses = {
      {"0", "success, also when a running Vantrel was asked to show its window"},
      {"1",
       "no display to open the window on, a price history that cannot be read by "
       "--export-history, or a running Vantrel that does not answer a second start"},
      {"2",
       "a bad command line (also --watch N with no such watch) or a watch file that "
       "cannot be used"},
  };

  std::string help =
      "Usage: vantrel [OPTION]...\n"
      "Watches the item-trade service and alerts when a watched price falls below its\n"
      "limit.\n";
  // Sections print in this order, each after a blank line.
  AppendSection(help, "Options", options);
  AppendSection(help, "Environment", environment);
  AppendSection(help, "Files", files);
  AppendSection(help, "Exit status", statuses);
  return help;
}

}  // namespace vantrel
