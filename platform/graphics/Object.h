#pragma once
// The class library's root classes: every graphic, canvas tool and form derives from TObject so
// that event handlers can receive a sender; TPersistent adds Assign with the library's
// "Cannot assign a X to a Y" conversion error.

#include <functional>
#include <string>

class TObject {
public:
    virtual ~TObject() = default;
    // The real class name, used in messages ("Cannot assign a TIcon to a TBitmap").
    virtual std::string ClassName() const { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }
    // Copies source into this object. The default asks the source to copy itself into this
    // object (AssignTo); when neither side knows the other, EConvertError
    // "Cannot assign a <source> to a <this>" (or "a nil" for a missing source).
    virtual void Assign(const TPersistent* Source);

    // Raises the conversion error for copying Source into this object.
    [[noreturn]] void AssignError(const TPersistent* Source) const;

protected:
    virtual void AssignTo(TPersistent& Dest) const;
};
