/*
 * Sorts a subcommand's arguments in one pass into flags, option values and operands, which the
 * subcommand then queries. The constructor makes every check that needs only the OptionSpec, so a
 * finished object holds no unknown option and either asks for help or has an operand count within
 * the spec's limits. Whether an option is required, or clashes with the operand, shows only when
 * Required or InputFile is called.
 */
#include "tools/CommandLine.h"

#include <cstdio>

namespace sorvane::tools {

CommandLine::CommandLine(const std::vector<std::string>& arguments, const OptionSpec& spec) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional_.push_back(argument);  // "-" alone names a standard stream
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Split at '=' whatever the dashes: only the name ever reaches a message.
    const std::size_t equals = argument.find('=');
    // For "--out=a=b" the name is "--out" and the value "a=b"; without '=' the npos length takes
    // the whole argument.
    const std::string name = argument.substr(0, equals);
    const bool attached = equals != std::string::npos;
    if (name == "--help" || name == "-h" || spec.flags.count(name) != 0) {
      if (attached) throw UsageError("option " + name + " takes no value");
      if (name == "--help" || name == "-h") {
        help_ = true;
      } else {
        flags_.insert(name);
      }
    } else if (spec.valued.count(name) != 0) {
      if (!attached && i + 1 >= arguments.size()) throw UsageError("option " + name + " needs a value");
      // A separate value is taken whatever it looks like: "--out --force" gives --out the value
      // "--force" and sets no flag. The ++i keeps the loop from reading it again.
      const std::string value = attached ? argument.substr(equals + 1) : arguments[++i];
      if (value.empty()) throw UsageError("option " + name + " needs a value, not an empty one");
      if (!values_.emplace(name, value).second) throw UsageError("option " + name + " given twice");
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  // Help waives the operand count, so "--help" works without a required operand; a bad option has
  // already thrown by now.
  if (help_) return;
  if (positional_.size() < spec.minPositional) throw UsageError("missing argument");
  if (positional_.size() > spec.maxPositional) throw UsageError("unexpected argument '" + positional_.back() + "'");
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::string CommandLine::Required(const std::string& name) const {
  const auto value = Value(name);
  if (!value) throw UsageError("option " + name + " is required");
  return *value;
}

std::optional<std::string> CommandLine::InputFile(const std::string& option) const {
  const auto value = Value(option);
  if (positional_.empty()) return value;
  if (value) throw UsageError("the input is given twice: as FILE and with " + option + "; give one of them");
  return positional_.front();
}

int PrintHelp(const char* help) {
  std::fputs(help, stdout);
  std::fputs("\nExit status: 0 success, 1 the work failed (a message says why), 2 wrong usage.\n", stdout);
  return 0;
}

}  // namespace sorvane::tools
