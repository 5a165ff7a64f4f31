/*
 * Starts a file the way the shell does. ShellExecuteEx resolves the file against the directory,
 * asks AssociatedCommand for the association read from HKEY_CLASSES_ROOT, and then starts one of
 * three things: the associated program with the document put into its arguments, the file itself
 * when it is executable, or a bare name that FindProgram finds. programOf takes the program off
 * the front of the split template, substitute fills in each remaining argument, and startResult
 * turns a failed TProcess::Start into an SE_ERR code. Every registry read goes through
 * readDefault, which opens its key read-only and closes it again.
 */
#include "platform/system/Shell.h"

#include "platform/base/CommandLine.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readDefault(TRegistry& reg, const std::string& key)
{
    // Keys passed here begin with "\", so they are taken from the root whatever key was open
    // before.
    if (!reg.OpenKeyReadOnly(key))
        return {};
    std::string v;
    try {
        v = reg.ReadString("");
    } catch (const ERegistryException&) {
        // A default value of another type reads as empty, as a missing one does.
    }
    reg.CloseKey();
    return v;
}

// The document's place in one argument of the command template.
std::string substitute(const std::string& token, const std::string& document, const std::string& params)
{
    // Example: "--file=%1" with document "/tmp/a b.txt" gives "--file=/tmp/a b.txt"; "%%" gives
    // "%", "%x" stays "%x", "%3" is dropped, and a lone "%" at the end is copied.
    std::string out;
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '%' || i + 1 >= token.size()) {
            out += token[i];
            continue;
        }
        char c = token[++i];
        if (c == '1' || c == 'L' || c == 'l')
            out += document;
        else if (c == '*')
            out += params;
        else if (c == '%')
            out += '%';
        else if (!(c >= '2' && c <= '9'))
            out += std::string("%") + c;
        // %2 .. %9: no such arguments here.
    }
    return out;
}

// The program of a command whose program path was written without quotes although it holds
// blanks: the longest run of leading arguments that, joined with blanks, names a file.
std::string programOf(std::vector<std::string>& tokens)
{
    // Example: tokens {"/opt/My", "App/run", "%1"}. If "/opt/My" is not a program, "/opt/My
    // App/run" is tried next; when that is found, tokens become {"%1"}. A join past the first
    // token counts only when it holds a slash. When nothing matches, tokens are left unchanged.
    std::string joined;
    for (size_t n = 0; n < tokens.size(); ++n) {
        joined += (n ? " " : "") + tokens[n];
        std::string p = FindProgram(joined);
        if (!p.empty() && (n == 0 || joined.find('/') != std::string::npos)) {
            tokens.erase(tokens.begin(), tokens.begin() + long(n + 1));
            return p;
        }
    }
    return {};
}

int startResult(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                int showCmd, std::unique_ptr<TProcess>* process)
{
    // The child is handed to the caller only on success. Access denied maps to
    // SE_ERR_ACCESSDENIED, path not found to SE_ERR_PNF, and any other failure to SE_ERR_FNF.
    int error = 0;
    std::unique_ptr<TProcess> p = TProcess::Start(program, args, showCmd, directory, error);
    if (!p)
        return error == ERROR_ACCESS_DENIED    ? SE_ERR_ACCESSDENIED
               : error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF
                                               : SE_ERR_FNF;
    if (process)
        *process = std::move(p);
    return SHELL_EXECUTE_OK;
}

} // namespace

std::string AssociatedCommand(const std::string& extension, const std::string& verb)
{
    if (extension.empty())
        return {};
    // "txt" and ".txt" both look up ".txt".
    std::string ext = extension[0] == '.' ? extension : "." + extension;
    try {
        TRegistry reg(HKEY_CLASSES_ROOT);
        std::string type = readDefault(reg, "\\" + ext);
        if (type.empty())
            return {};
        std::string v = verb;
        if (v.empty())
            v = readDefault(reg, "\\" + type + "\\shell");
        if (v.empty())
            v = "open";
        std::string cmd = readDefault(reg, "\\" + type + "\\shell\\" + v + "\\command");
        // This fallback applies only when no verb was asked for; a missing explicit verb gives "".
        // The verbs are tried in the order GetKeyNames returns them.
        if (cmd.empty() && verb.empty() && reg.OpenKeyReadOnly("\\" + type + "\\shell")) {
            // No "open": the first verb there is.
            std::vector<std::string> verbs = reg.GetKeyNames();
            reg.CloseKey();
            for (const auto& other : verbs) {
                cmd = readDefault(reg, "\\" + type + "\\shell\\" + other + "\\command");
                if (!cmd.empty())
                    break;
            }
        }
        return cmd;
    } catch (const Exception&) {
        return {};
    }
}

int ShellExecuteEx(const std::string& verb, const std::string& file, const std::string& params,
                   const std::string& directory, int showCmd, std::unique_ptr<TProcess>* process)
{
    if (file.empty())
        return SE_ERR_FNF;
    std::string path = file;
    // Example: "docs/a.txt" with directory "/home/u" becomes "/home/u/docs/a.txt". A name without
    // a slash stays bare and is never stat'ed, so it only reaches FindProgram.
    if (path.find('/') != std::string::npos && path[0] != '/' && !directory.empty())
        path = IncludeTrailingPathDelimiter(directory) + path;
    if (path.find('/') != std::string::npos)
        path = ResolvePathCase(ExpandFileName(path));

    struct stat st;
    bool exists = path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0;
    std::string ext = ExtractFileExt(path);
    // An association is looked up only for an existing path that has an extension.
    std::string command = exists && !ext.empty() ? AssociatedCommand(ext, verb) : std::string();

    if (!command.empty()) {
        std::vector<std::string> tokens = CommandLineToArgv(command);
        std::string program = programOf(tokens);
        if (program.empty())
            return SE_ERR_FNF;
        std::vector<std::string> args;
        for (const auto& t : tokens) {
            // Only a token that is exactly "%*" expands into separate arguments; inside a larger
            // token the parameters are inserted as one raw string by substitute.
            if (t == "%*") {
                std::vector<std::string> extra = SplitParameters(params);
                args.insert(args.end(), extra.begin(), extra.end());
                continue;
            }
            args.push_back(substitute(t, path, params));
        }
        return startResult(program, args, directory, showCmd, process);
    }

    bool isOpen = verb.empty() || SameText(verb, "open");
    if (exists) {
        // With no association, only an executable regular file under "open" runs; a directory or a
        // plain document gives SE_ERR_NOASSOC.
        if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0 && isOpen)
            return startResult(path, SplitParameters(params), directory, showCmd, process);
        return SE_ERR_NOASSOC;
    }
    if (path.find('/') != std::string::npos)
        return SE_ERR_FNF;
    // A bare program name: the folders Windows searches, "App Paths", then the host's PATH.
    std::string program = FindProgram(path);
    // A bare name that is found but asked for with a verb other than "open" gives SE_ERR_NOASSOC,
    // not SE_ERR_FNF.
    if (program.empty() || !isOpen)
        return program.empty() ? SE_ERR_FNF : SE_ERR_NOASSOC;
    return startResult(program, SplitParameters(params), directory, showCmd, process);
}

int ShellExecute(const std::string& verb, const std::string& file, const std::string& params,
                 const std::string& directory, int showCmd)
{
    return ShellExecuteEx(verb, file, params, directory, showCmd, nullptr);
}
