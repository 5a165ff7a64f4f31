// Controls made before the program block initialised the application (as other layers' tests
// do), also after the graphics layer measured text with an application of its own.

#include "platform/graphics/Fonts.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(Startup, ControlsWorkWithoutAnExplicitInitialize)
{
    TLogFont font;
    EXPECT_GT(GetTextExtent(font, "Menu").cx, 0); // may start the graphics layer's application
    TForm form;
    auto* label = new TLabel(&form);
    label->SetCaption("  Menu");
    EXPECT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_GT(label->Width(), 0);
    EXPECT_GT(GetTextExtent(font, "Menu").cx, 0);
}
