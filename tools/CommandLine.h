// The command line of one subcommand: options that take a value, flags, and
// positional arguments. Anything else is a usage error.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvane::tools {

// Wrong use of the command: exit code 2, with a hint to --help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work failed: exit code 1.
class WorkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::set<std::string> valued;  // "--out" takes the next argument
  std::set<std::string> flags;   // "--identity" takes none
  std::size_t minPositional = 0;
  std::size_t maxPositional = 0;
};

class CommandLine {
 public:
  // Throws UsageError for unknown options, missing values, repeated options
  // and a wrong number of positional arguments. "--help" is recognised anywhere.
  CommandLine(const std::vector<std::string>& arguments, const OptionSpec& spec);

  bool Help() const { return help_; }
  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // The value of an option that must be present.
  std::string Required(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  bool help_ = false;
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
  std::vector<std::string> positional_;
};

}  // namespace sorvane::tools
