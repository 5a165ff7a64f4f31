#pragma once
// The option windows of the picture operations. They answer through public fields that the
// caller reads after the modal run.

#include "platform/ui/Forms.h"

class TRotateForm : public TForm {
public:
    TRotateForm();
    std::string ClassName() const override { return "TRotateForm"; }
    bool Ok = false;
};

class TResizeForm : public TForm {
public:
    TResizeForm();
    std::string ClassName() const override { return "TResizeForm"; }
    bool Changed = false;
};

class TGifForm : public TForm {
public:
    TGifForm();
    std::string ClassName() const override { return "TGifForm"; }
    bool Ok = false;
};

class TJpgForm : public TForm {
public:
    TJpgForm();
    std::string ClassName() const override { return "TJpgForm"; }
    bool Ok = false;
};

extern TRotateForm* RotateForm;
extern TResizeForm* ResizeForm;
extern TGifForm* GifForm;
extern TJpgForm* JpgForm;
