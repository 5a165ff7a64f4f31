/*
 * Tries each place where the blank-split pieces after "-p" could be cut into an input path and an
 * output path. Each candidate is rebuilt by joining its pieces with single blanks.
 */
#include "tools/wpg/WpgCommandLine.h"

#include <filesystem>

namespace {

std::string Join(const std::vector<std::string>& args, size_t from, size_t to)
{
    std::string s;
    for (size_t i = from; i < to; ++i)
        s += (i > from ? " " : "") + args[i];
    return s;
}

} // namespace

bool ParseWpgArguments(const std::vector<std::string>& args, TWpgArguments& result)
{
    if (args.size() < 3 || args[0] != "-p")
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    // split is the index of the output's first piece, so the input takes pieces 1 to split-1. For
    // "-p a b c" the tries are "a" with "b c", then "a b" with "c".
    for (size_t split = 2; split < args.size(); ++split) {
        std::string in = Join(args, 1, split), out = Join(args, split, args.size());
        fs::path folder = fs::path(out).parent_path();
        if (folder.empty())
            folder = ".";
        if (fs::is_regular_file(in, ec) && fs::is_directory(folder, ec)) {
            result = {in, out};
            return true;
        }
    }
    // Nothing fits: the plain reading, which then fails on the missing input.
    result = {args[1], Join(args, 2, args.size())};
    return true;
}
