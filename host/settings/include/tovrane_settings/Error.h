// The error the command-line tools throw: one line for the user, and whether it came from
// the command line itself (a usage error, exit status 2) or from running it (exit status 1).
// Names in messages are shown with their control characters escaped.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrane_settings {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, bool usage = false)
        : std::runtime_error(message), usage_(usage)
    {}
    bool usage() const { return usage_; }

private:
    bool usage_;
};

// A usage error: something on the command line is wrong.
inline Error usageError(const std::string& message)
{
    return Error(message, true);
}

// A name as shown in messages: control characters (C0, DEL and C1) are escaped as \n, \t,
// \r or \xHH, so a file name cannot move the cursor, clear the screen or break a line.
std::string shown(std::string_view name);

// "-" on the command line: standard input for an input, standard output for an output.
inline bool isStandardStream(const std::filesystem::path& name)
{
    return name == "-";
}

// A file name as shown in messages; "-" is "standard input".
std::string shown(const std::filesystem::path& name);
// An output's name as shown in messages; "-" is "standard output".
std::string shownOutput(const std::filesystem::path& name);
inline std::string shown(const std::string& name)
{
    return shown(std::string_view(name));
}
inline std::string shown(const char* name)
{
    return shown(std::string_view(name));
}

// Quotes a name or a value for a message.
inline std::string quoted(const std::string& s)
{
    std::string r = "\"";
    r += shown(s);
    r += '"';
    return r;
}

} // namespace tovrane_settings
