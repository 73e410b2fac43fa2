// The command line of one subcommand: options that take a value, flags, and
// positional arguments. Anything else is a usage error.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sorvane::tools {

// Wrong use of the command: exit code 2, with a hint to --help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work failed: exit code 1. `hint`, when not empty, is one more line in
// plain words on what the user has in hand and what to do instead.
class WorkError : public std::runtime_error {
 public:
  explicit WorkError(const std::string& message, std::string hint = {})
      : std::runtime_error(message), hint_(std::move(hint)) {}
  const std::string& Hint() const { return hint_; }

 private:
  std::string hint_;
};

struct OptionSpec {
  std::set<std::string> valued;  // "--out FILE" or "--out=FILE"
  std::set<std::string> flags;   // "--identity" takes none
  std::size_t minPositional = 0;
  std::size_t maxPositional = 0;
};

class CommandLine {
 public:
  // Throws UsageError for unknown options, missing or empty values, a value
  // given to a flag, repeated options and a wrong number of positional
  // arguments. "--help" (or "-h") is recognised anywhere before "--"; every
  // argument after "--" is positional. A message never repeats the value of
  // an unknown option, which may be a key typed on the command line.
  CommandLine(const std::vector<std::string>& arguments, const OptionSpec& spec);

  bool Help() const { return help_; }
  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // The value of an option that must be present.
  std::string Required(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return positional_; }
  // The input of a subcommand that reads one: the operand FILE or the value
  // of `option` (UsageError when both are given); none for standard input.
  std::optional<std::string> InputFile(const std::string& option) const;
  // How messages name that input: `option`, or FILE when given as the operand.
  const char* InputName(const char* option) const { return positional_.empty() ? option : "FILE"; }

 private:
  bool help_ = false;
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
  std::vector<std::string> positional_;
};

// Prints a subcommand's help, then the exit status that every subcommand
// shares, on standard output; returns 0, the exit code of asking for help.
int PrintHelp(const char* help);

}  // namespace sorvane::tools
