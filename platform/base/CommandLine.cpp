/*
 * Splits and quotes Windows-style arguments. readArgument reads one argument at a time and keeps
 * only whether a quoted run is open, counting backslashes up to the next other character.
 * SplitParameters repeats it until only blanks remain. CommandLineToArgv first cuts off the
 * program name by simpler rules, then does the same. QuoteArgument and JoinParameters write text
 * that readArgument reads back as the same arguments.
 */
#include "platform/base/CommandLine.h"

static bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// Reads one argument at pos by the run time's rules; false when only blanks were left.
static bool readArgument(const std::string& s, size_t& pos, std::string& arg)
{
    // Only blanks before the argument are skipped here; those after it are left for the next call.
    while (pos < s.size() && isSeparator(s[pos]))
        ++pos;
    if (pos >= s.size())
        return false;
    arg.clear();
    bool quoted = false;
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '\\') {
            // Example: three backslashes then a quote give one backslash and a literal quote; four
            // give two backslashes, and the quote opens or closes a run.
            size_t n = 0;
            while (pos < s.size() && s[pos] == '\\') {
                ++n;
                ++pos;
            }
            if (pos < s.size() && s[pos] == '"') {
                arg.append(n / 2, '\\');
                if (n % 2 == 1) {
                    arg += '"';
                    ++pos;
                }
                // An even count leaves the quote to the next round.
            } else {
                arg.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside a run two quotes give one literal quote and the run stays open; outside a run
            // they open and close it, so "" alone is an empty argument.
            if (quoted && pos + 1 < s.size() && s[pos + 1] == '"') {
                arg += '"';
                pos += 2;
                continue;
            }
            quoted = !quoted;
            ++pos;
            continue;
        }
        if (!quoted && isSeparator(c))
            break;
        arg += c;
        ++pos;
    }
    return true;
}

std::vector<std::string> SplitParameters(const std::string& params)
{
    std::vector<std::string> out;
    size_t pos = 0;
    std::string arg;
    while (readArgument(params, pos, arg))
        out.push_back(arg);
    return out;
}

std::vector<std::string> CommandLineToArgv(const std::string& commandLine)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < commandLine.size() && isSeparator(commandLine[pos]))
        ++pos;
    if (pos >= commandLine.size())
        return out;
    std::string program;
    if (commandLine[pos] == '"') {
        // A name with an unclosed quote runs to the end of the line.
        size_t end = commandLine.find('"', pos + 1);
        if (end == std::string::npos)
            end = commandLine.size();
        program = commandLine.substr(pos + 1, end - pos - 1);
        pos = end < commandLine.size() ? end + 1 : end;
    } else {
        size_t end = pos;
        while (end < commandLine.size() && !isSeparator(commandLine[end]))
            ++end;
        program = commandLine.substr(pos, end - pos);
        pos = end;
    }
    out.push_back(program);
    std::string arg;
    while (readArgument(commandLine, pos, arg))
        out.push_back(arg);
    return out;
}

std::string QuoteArgument(const std::string& arg)
{
    // An empty argument still gets quotes, or it would vanish on splitting.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // n backslashes before a quote become 2n+1: the doubled ones stay literal and the last
            // escapes the quote, so x\" becomes "x\\\"".
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            // Backslashes that do not come before a quote stay as they are.
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so that it stays a closing quote.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string JoinParameters(const std::vector<std::string>& args)
{
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            out += ' ';
        out += QuoteArgument(args[i]);
    }
    return out;
}
