/*
 * Supplies the texts of the archive exceptions and classifies a caught exception for the
 * item-failure event. Texts come from one string table built on first use. The swap-stream errors
 * fill format strings through ArcFormat. ErrorClassOf tries the exception types in a fixed order.
 */
#include "installer/ArcExcept.h"

#include "installer/StrTable.h"

std::string ArcText(int Id)
{
    // The table is a function-local static, built on the first call and shared by all later calls.
    static const TStrTableResource table(SetupResources(), "ARC_STRINGS_ENGLISH");
    return table.GetText(Id);
}

std::string ArcText(int Id, int maxLength)
{
    std::string s = ArcText(Id);
    if (s.size() > size_t(maxLength))
        s.resize(size_t(maxLength));
    return s;
}

std::string ArcFormat(const std::string& format, const std::vector<std::string>& args)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // With "%d%% of %s" and {"3", "a.zip"} the result is "3% of a.zip"; a trailing "%", an
        // unknown letter or a missing argument is copied as written.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        char c = format[++i];
        if (c == '%')
            out += '%';
        else if ((c == 'd' || c == 's') && next < args.size())
            out += args[next++];
        else {
            out += '%';
            out += c;
        }
    }
    return out;
}

EArcVMSInvalidOrigin::EArcVMSInvalidOrigin(int origin)
    : EArcZipException(201, ArcFormat(ArcText(201), {std::to_string(origin)}))
{
}
EArcVMSErrorOpenSwap::EArcVMSErrorOpenSwap(const std::string& swapFile)
    : EArcZipException(202, ArcFormat(ArcText(202), {swapFile}))
{
}
EArcVMSSeekFail::EArcVMSSeekFail(const std::string& swapFile)
    : EArcZipException(203, ArcFormat(ArcText(203), {swapFile}))
{
}
EArcVMSReadFail::EArcVMSReadFail(int count, const std::string& swapFile)
    : EArcZipException(204, ArcFormat(ArcText(204), {std::to_string(count), swapFile}))
{
}
EArcVMSWriteFail::EArcVMSWriteFail(int count, const std::string& swapFile)
    : EArcZipException(205, ArcFormat(ArcText(205), {std::to_string(count), swapFile}))
{
}

void ErrorClassOf(const std::exception& Error, TArcErrorClass& Class, int& Code)
{
    // Only archive and input/output errors carry a code; every other class reports 0.
    Code = 0;
    if (auto* e = dynamic_cast<const EArcException*>(&Error)) {
        Class = ecArchive;
        Code = e->ErrorCode;
    } else if (auto* io = dynamic_cast<const EInOutError*>(&Error)) {
        Class = ecInOut;
        Code = io->ErrorCode;
    } else if (dynamic_cast<const EFilerError*>(&Error)) {
        Class = ecFiler;
    } else if (dynamic_cast<const EFOpenError*>(&Error)) {
        Class = ecFileOpen;
    } else if (dynamic_cast<const EFCreateError*>(&Error)) {
        Class = ecFileCreate;
    } else {
        Class = ecOther;
    }
}
