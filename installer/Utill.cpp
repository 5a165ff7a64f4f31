#include "installer/Utill.h"

#include "installer/BrowseForm.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/WindowsInstall.h"

std::string ChooseFolder()
{
    auto* form = new TBrowseForm(Application);
    form->ShowModal();
    return BrowseResult;
}

std::string SystemFolder() { return GetSystemDirectory(); }

void CopyFileBlocks(const std::string& Source, const std::string& Dest)
{
    if (!CopyFile(Source, Dest, false)) {
        int code = GetLastFileError();
        throw EInOutError("I/O error " + IntToStr(code), code);
    }
}

void DeleteIfExists(const std::string& Path)
{
    if (FileExists(Path))
        DeleteFile(Path);
}
