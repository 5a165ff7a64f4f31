#pragma once
// The plotter window, its driver hint and its options window.

#include "platform/ui/Forms.h"

class THpglForm : public TForm {
public:
    THpglForm();
    std::string ClassName() const override { return "THpglForm"; }
};

class TMessageForm : public TForm {
public:
    TMessageForm();
    std::string ClassName() const override { return "TMessageForm"; }
};

class TOptionForm : public TForm {
public:
    TOptionForm();
    std::string ClassName() const override { return "TOptionForm"; }
};

extern THpglForm* HpglForm;
extern TMessageForm* MessageForm;
extern TOptionForm* OptionForm;
