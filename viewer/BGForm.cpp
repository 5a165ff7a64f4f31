/*
 * A borderless, maximized black form used as the slide-show backdrop; any key or click on it ends
 * the show through ViewForm when one exists, and clears SlideShowOn.
 */
#include "viewer/BGForm.h"

#include "platform/graphics/Colors.h"
#include "viewer/Main.h"

TFormVariable<TBGForm> BGForm;

TBGForm::TBGForm()
{
    Name = "BGForm";
    SetCaption("BGForm");
    SetColor(clBlack);
    SetBorderStyle(bsNone);
    SetBorderIcons(0);
    SetWindowState(wsMaximized);
    OnKeyDown = std::bind_front(&TBGForm::FormKeyDown, this);
    OnClick = std::bind_front(&TBGForm::FormClick, this);
}

namespace {

void EndShow()
{
    if (ViewForm)
        ViewForm->EndSlideShow();
    SlideShowOn = false;
}

} // namespace

void TBGForm::FormKeyDown(TObject*, WORD&, TShiftState) { EndShow(); }

void TBGForm::FormClick(TObject*) { EndShow(); }
