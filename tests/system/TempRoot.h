#pragma once
// A fresh emulated Windows installation for one test: MORVANTIS_ROOT points at a new temporary
// folder while the object lives.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class TempRoot {
public:
    TempRoot()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvantis-test-XXXXXX";
        if (char* p = mkdtemp(tmpl.data()))
            base = p;
        path = base + "/root";
        if (const char* old = std::getenv("MORVANTIS_ROOT"))
            saved = old, hadOld = true;
        setenv("MORVANTIS_ROOT", path.c_str(), 1);
    }
    ~TempRoot()
    {
        if (hadOld)
            setenv("MORVANTIS_ROOT", saved.c_str(), 1);
        else
            unsetenv("MORVANTIS_ROOT");
        std::error_code ec;
        if (!base.empty())
            std::filesystem::remove_all(base, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    static void write(const std::string& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string read(const std::string& file)
    {
        std::ifstream f(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    std::string base;   // scratch folder that holds the root
    std::string path;   // the root itself (created by the code under test)

private:
    std::string saved;
    bool hadOld = false;
};
