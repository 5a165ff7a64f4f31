#pragma once
// Windows command-line rules. A parameter string is split as the C run time splits a command
// line: blanks and tabs separate arguments; "..." groups blanks into one argument; 2n
// backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes
// and a literal quote; other backslashes are literal; "" inside a quoted run is a literal quote.

#include <string>
#include <vector>

// Splits a parameter string (the arguments only, no program name).
std::vector<std::string> SplitParameters(const std::string& params);
// Splits a whole command line: the first argument is the program name, which ends at the next
// quote when it starts with one (no backslash rules there), else at the first blank.
std::vector<std::string> CommandLineToArgv(const std::string& commandLine);
// The reverse: quotes each argument as needed so that SplitParameters gives it back.
std::string QuoteArgument(const std::string& arg);
std::string JoinParameters(const std::vector<std::string>& args);
