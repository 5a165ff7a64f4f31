#pragma once
// String tables in the "STR0" format, kept as data resources of the program. Every text the
// archive reader shows (error messages, disk prompts) is looked up here by its id.

#include "platform/base/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A data resource compiled into the program.
struct TArcDataResource {
    const char* Name;
    const uint8_t* Data;
    size_t Size;
};

// The set of data resources one module carries.
struct TArcResourceModule {
    const TArcDataResource* Resources;
    size_t Count;
};

// The setup's own resources ("ARC_STRINGS_ENGLISH", "STRTABLE_STRINGS"), made at build time.
const TArcResourceModule& SetupResources();

// Failures of the string-table reader itself; its texts come from "STRTABLE_STRINGS".
class EStrTableError : public Exception {
    using Exception::Exception;
};

class TStrTableResource {
public:
    // Finds the table by name (case-insensitive) and checks its header: EStrTableError
    // "String resource not found: %s" or "Invalid StrTable resource".
    TStrTableResource(const TArcResourceModule& module, const std::string& resourceName);

    // The text of Id; empty for an unknown id.
    std::string GetText(int Id) const;
    // The text of Id cut so that it fits into Size bytes with its terminating zero.
    void GetTextBuffer(int Id, char* Buffer, int Size) const;

private:
    // The text as UTF-16 code units; false for an unknown id.
    bool Find(int Id, std::u16string& text) const;

    const TArcDataResource* resource_ = nullptr;
    uint32_t count_ = 0;
};

// The reader's own messages ("STRTABLE_STRINGS"), loaded once for the whole run.
std::string StrTableText(int Id);
