#pragma once
// Shell execution: programs run directly, documents through the emulated HKEY_CLASSES_ROOT
// (".ext" -> file type -> "shell\<verb>\command", whose "%1" / "%L" stand for the document and
// "%*" for the parameters). The command template is split into arguments first and the
// document's path then put into its argument whole, so a name with blanks, quotes or ";" is
// always one argument and never a command.

#include "platform/system/Processes.h"

#include <memory>
#include <string>

// ShellExecute's results: above 32 is success.
enum : int {
    SE_ERR_FNF = 2,
    SE_ERR_PNF = 3,
    SE_ERR_ACCESSDENIED = 5,
    SE_ERR_OOM = 8,
    SE_ERR_NOASSOC = 31,
    SHELL_EXECUTE_OK = 42,
};

// verb empty: the type's default verb ("shell" default value), else "open". params are split by
// the Windows rules and passed after the document's arguments for programs, or through "%*".
// Returns SHELL_EXECUTE_OK (> 32) or an error code; process, when given, receives the child.
int ShellExecuteEx(const std::string& verb, const std::string& file, const std::string& params,
                   const std::string& directory, int showCmd, std::unique_ptr<TProcess>* process);
int ShellExecute(const std::string& verb, const std::string& file, const std::string& params,
                 const std::string& directory, int showCmd);

// The command of an association: HKCR "." + ext -> type -> type\shell\verb\command; empty when
// there is none.
std::string AssociatedCommand(const std::string& extension, const std::string& verb);
