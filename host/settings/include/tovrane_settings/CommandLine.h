// The command-line grammar the tools share: options with a value ("--name VALUE" or
// "--name=VALUE"), flags, "--" to end the options, and operands (file names, "-").
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tovrane_settings {

// The options a program takes: each option with a value is called with that value (and may
// throw a usage Error about it); each flag is set to true when given.
struct OptionTable {
    std::map<std::string, std::function<void(const std::string&)>> withValue;
    std::map<std::string, bool*> flags;
};

// Applies the options of `args` (the arguments after the program name) in order and returns
// the operands in order. Throws a usage Error for an unknown option, an option without its
// value, a flag given a value, or an empty operand.
std::vector<std::string> parseArguments(const std::vector<std::string>& args,
                                        const OptionTable& table);

} // namespace tovrane_settings
