/*
 * Turns an argument list into operands and option effects in one left-to-right pass. Options act
 * at once through the table's callbacks and flag pointers, so those before a faulty argument have
 * already taken effect when the usage error is thrown.
 */
#include "tovrane_settings/CommandLine.h"

#include "tovrane_settings/Error.h"

#include <optional>

namespace tovrane_settings {

std::vector<std::string> parseArguments(const std::vector<std::string>& args,
                                        const OptionTable& table)
{
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            if (a.empty())
                throw usageError("an empty file name");
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> value;
        // A long option is split at its first '=', so "--set=Mix=3" gives the name "--set" and the
        // value "Mix=3".
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        if (auto f = table.flags.find(name); f != table.flags.end()) {
            if (value)
                throw usageError(name + " takes no value");
            *f->second = true;
            continue;
        }
        auto s = table.withValue.find(name);
        if (s == table.withValue.end())
            throw usageError("unknown option " + name + " (see --help)");
        if (!value) {
            if (i + 1 >= args.size())
                throw usageError(name + " needs a value (see --help)");
            // The next argument is taken whatever it looks like: "--set --" passes "--" as the
            // value.
            value = args[++i];
        }
        s->second(*value);
    }
    return operands;
}

} // namespace tovrane_settings
