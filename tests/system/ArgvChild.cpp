// Test helper: writes its arguments and the show command it was given to the file named by
// $ARGV_CHILD_OUT, one entry per line: "show=<n>", then "arg=<text>" for each argument.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv)
{
    const char* out = std::getenv("ARGV_CHILD_OUT");
    if (!out)
        return 2;
    std::ofstream f(out, std::ios::binary | std::ios::app);
    const char* show = std::getenv("MORVANTIS_SHOWCMD");
    f << "show=" << (show ? show : "none") << "\n";
    for (int i = 1; i < argc; ++i)
        f << "arg=" << argv[i] << "\n";
    const char* code = std::getenv("ARGV_CHILD_EXIT");
    return code ? std::atoi(code) : 0;
}
