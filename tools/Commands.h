// The subcommands of `sorvane`. Each takes the arguments after its name and
// returns the exit code; failures leave as UsageError, WorkError or
// ComponentError (see main.cpp for how each is reported).
#pragma once

#include <string>
#include <vector>

namespace sorvane::tools {

using Arguments = std::vector<std::string>;

int RunNewKey(const Arguments& arguments);
int RunMakeTable(const Arguments& arguments);
int RunEncrypt(const Arguments& arguments);
int RunDecrypt(const Arguments& arguments);
int RunInspect(const Arguments& arguments);
int RunVerify(const Arguments& arguments);
int RunDemo(const Arguments& arguments);
int RunVersion(const Arguments& arguments);

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const Arguments&);
};

inline constexpr Command AllCommands[] = {
    {"new-key", "make a random 128-bit key file", RunNewKey},
    {"make-table", "make a cipher table from a key file and a counter", RunMakeTable},
    {"encrypt", "encrypt data through the component, giving Base64 text", RunEncrypt},
    {"decrypt", "decrypt Base64 text with the key (the key holder's side)", RunDecrypt},
    {"inspect", "show a table's length, signature check and initial counter", RunInspect},
    {"verify", "check with the key that a table computes LEA-128-CTR", RunVerify},
    {"demo", "run the whole round trip on a fresh key in a private folder", RunDemo},
    {"version", "show the version (also --version, -V)", RunVersion},
};

}  // namespace sorvane::tools
