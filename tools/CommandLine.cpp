#include "tools/CommandLine.h"

namespace sorvane::tools {

CommandLine::CommandLine(const std::vector<std::string>& arguments, const OptionSpec& spec) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      help_ = true;
    } else if (spec.valued.count(argument) != 0) {
      if (i + 1 >= arguments.size()) throw UsageError("option " + argument + " needs a value");
      if (!values_.emplace(argument, arguments[++i]).second) throw UsageError("option " + argument + " given twice");
    } else if (spec.flags.count(argument) != 0) {
      flags_.insert(argument);
    } else if (argument.size() > 1 && argument[0] == '-') {
      throw UsageError("unknown option " + argument);
    } else {
      positional_.push_back(argument);
    }
  }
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

}  // namespace sorvane::tools
