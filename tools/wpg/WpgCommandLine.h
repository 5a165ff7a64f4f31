#pragma once
// The converter's command line: "-p", the WPG file, the metafile to write. The viewer passes
// the two paths unquoted, so a path with blanks arrives in several pieces; the split chosen is
// the first whose input is an existing file and whose output lies in an existing folder.

#include <string>
#include <vector>

struct TWpgArguments {
    std::string Input;
    std::string Output;
};

// args: the parameters without the program name. False when they are not "-p" and two paths.
bool ParseWpgArguments(const std::vector<std::string>& args, TWpgArguments& result);
