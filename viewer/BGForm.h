#pragma once
// The black backdrop behind the slide show.

#include "platform/ui/Forms.h"

class TBGForm : public TForm {
public:
    TBGForm();
    std::string ClassName() const override { return "TBGForm"; }
    // Any key or click on the backdrop ends the slide show.
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormClick(TObject* Sender);
};

extern TFormVariable<TBGForm> BGForm;
