#pragma once
// The archive reader's exceptions. Each carries a numeric code whose text comes from the
// "ARC_STRINGS_ENGLISH" string table, so the item-failure event can report class and code.

#include "platform/base/Exceptions.h"

#include <cstdint>
#include <string>
#include <vector>

// The text of an archive string id from "ARC_STRINGS_ENGLISH" (empty for an unknown id).
std::string ArcText(int Id);
// A text with its "%d" and "%s" replaced, in order, by args ("%%" is a percent sign).
std::string ArcFormat(const std::string& format, const std::vector<std::string>& args);
// The same text cut to at most maxLength characters, as message boxes and captions take it.
std::string ArcText(int Id, int maxLength);

class EArcException : public Exception {
public:
    // Message from the string table by code.
    explicit EArcException(int code) : Exception(ArcText(code)), ErrorCode(code) {}
    EArcException(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};

class EArcZipException : public EArcException {
    using EArcException::EArcException;
};

#define ARC_ERROR_CLASS(name, parent, code)                                                                            \
    class name : public parent {                                                                                       \
    public:                                                                                                            \
        static constexpr int Code = code;                                                                              \
        name() : parent(code) {}                                                                                       \
    };

ARC_ERROR_CLASS(EArcZipVersion, EArcZipException, 1)
ARC_ERROR_CLASS(EArcZipInvalidMethod, EArcZipException, 2)
ARC_ERROR_CLASS(EArcZipNoExtraction, EArcZipException, 3)
ARC_ERROR_CLASS(EArcZipInvalidPassword, EArcZipException, 4)
ARC_ERROR_CLASS(EArcZipNoInsertion, EArcZipException, 5)
ARC_ERROR_CLASS(EArcZipInvalidFactor, EArcZipException, 6)
ARC_ERROR_CLASS(EArcUserAbort, EArcException, 9)
ARC_ERROR_CLASS(EArcZipBadSpanStream, EArcZipException, 13)
ARC_ERROR_CLASS(EArcZipSpanOverwrite, EArcZipException, 15)
ARC_ERROR_CLASS(EArcNoSuchDirectory, EArcException, 19)
ARC_ERROR_CLASS(EArcZipInflateBlock, EArcZipException, 20)
ARC_ERROR_CLASS(EArcBadStream, EArcException, 21)
ARC_ERROR_CLASS(EArcZipBadCRC, EArcZipException, 23)
ARC_ERROR_CLASS(EArcFileNotFound, EArcException, 25)
ARC_ERROR_CLASS(EArcNoArchive, EArcException, 27)
ARC_ERROR_CLASS(EArcZipInvalid, EArcZipException, 28)

#undef ARC_ERROR_CLASS

// Errors of the library's swap stream; their texts are format strings.
class EArcVMSInvalidOrigin : public EArcZipException {
public:
    explicit EArcVMSInvalidOrigin(int origin);
};
class EArcVMSErrorOpenSwap : public EArcZipException {
public:
    explicit EArcVMSErrorOpenSwap(const std::string& swapFile);
};
class EArcVMSSeekFail : public EArcZipException {
public:
    explicit EArcVMSSeekFail(const std::string& swapFile);
};
class EArcVMSReadFail : public EArcZipException {
public:
    EArcVMSReadFail(int count, const std::string& swapFile);
};
class EArcVMSWriteFail : public EArcZipException {
public:
    EArcVMSWriteFail(int count, const std::string& swapFile);
};

// The kind of a failure as the item-failure event reports it.
enum TArcErrorClass : uint8_t {
    ecArchive = 0,    // an EArcException; the code is its ErrorCode
    ecInOut = 1,      // the run time's input/output error; the code is the system's
    ecFiler = 2,      // a stream read or write error
    ecFileCreate = 3, // a file could not be created
    ecFileOpen = 4,   // a file could not be opened
    ecOther = 5,
};

void ErrorClassOf(const std::exception& Error, TArcErrorClass& Class, int& Code);
