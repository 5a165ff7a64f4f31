#include "viewer/Embedded.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Resources.h"

bool ExtractResource(const std::string& name, const std::string& fileName)
{
    // An old file of the same name must not count as success: the caller would start a program
    // left behind by someone else.
    try {
        // A program is written into the Temp folder to be run once and deleted: it needs no
        // flush to the disk, which for a large converter took longer than its run.
        bool program = UpperCase(ExtractFileExt(fileName)) == ".EXE";
        return WriteResourceToFile(name, fileName, program, !program);
    } catch (...) {
        return false;
    }
}
