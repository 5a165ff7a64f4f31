#include "plotter/HpglForm.h"

THpglForm* HpglForm = nullptr;
TMessageForm* MessageForm = nullptr;
TOptionForm* OptionForm = nullptr;

THpglForm::THpglForm()
{
    Name = "HpglForm";
    SetCaption("CadView");
}
TMessageForm::TMessageForm() { Name = "MessageForm"; }
TOptionForm::TOptionForm() { Name = "OptionForm"; }
