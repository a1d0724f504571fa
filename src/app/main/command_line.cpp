#include "app/main/command_line.h"

#include <charconv>
#include <functional>
#include <set>

namespace vantrel {
namespace {

struct Option {
  std::string_view name;       // with its dashes
  std::string_view valueName;  // empty: the option takes no value
  std::string_view help;
  // Stores the option (and its value); returns an error line, or empty when good.
  std::function<std::string(CommandLine&, std::string_view value)> apply;
};

const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"--watches", "FILE",
       "read the watches from FILE instead of $XDG_CONFIG_HOME/vantrel/watches.json",
       [](CommandLine& line, std::string_view value) {
         line.watchesFile = std::string(value);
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

}  // namespace

CommandLineParse ParseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLineParse parse;
  std::set<std::string_view> seen;
  auto fail = [&](std::string error) {
    parse.error = std::move(error) + " (see vantrel --help)";
    return parse;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    std::optional<std::string_view> value;
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const Option* option = nullptr;
    for (const Option& candidate : Options()) {
      if (candidate.name == name) option = &candidate;
    }
    if (option == nullptr) {
      if (!name.starts_with("-")) return fail("unexpected argument '" + std::string(name) + "'");
      return fail("unknown option '" + std::string(name) + "'");
    }
    if (!seen.insert(option->name).second) {
      return fail("option '" + std::string(name) + "' is given twice");
    }
    if (option->valueName.empty()) {
      if (value) return fail("option '" + std::string(name) + "' takes no value");
    } else {
      if (!value && i + 1 < arguments.size()) value = arguments[++i];
      if (!value || value->empty()) {
        return fail("option '" + std::string(name) + "' needs a " + std::string(option->valueName));
      }
    }
    if (std::string error = option->apply(parse.options, value.value_or("")); !error.empty()) {
      return fail(std::move(error));
    }
  }
  if (parse.options.exportWatch && !parse.options.exportHistory) {
    return fail("option '--watch' goes with --export-history");
  }
  return parse;
}

std::string CommandLineHelp() {
  std::string help =
      "Usage: vantrel [OPTION]...\n"
      "Watches the item-trade service and alerts when a watched price falls "
      "below its limit.\n\nOptions:\n";
  std::vector<std::string> heads;
  std::size_t width = 0;
  for (const Option& option : Options()) {
    std::string head = std::string(option.name);
    if (!option.valueName.empty()) {
      head += ' ';
      head += option.valueName;
    }
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  for (std::size_t i = 0; i < heads.size(); ++i) {
    help += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ') +
            std::string(Options()[i].help) + "\n";
  }
  return help;
}

}  // namespace vantrel
