// The viewer's program block: the picture formats, the eleven windows in their order, and the
// message loop until the main window closes.

#include "gif/GifPicture.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/Forms.h"
#include "plotter/HpglForm.h"
#include "printing/PrinterForm.h"
#include "viewer/BGForm.h"
#include "viewer/GifUnit.h"
#include "viewer/JpgUnit.h"
#include "viewer/Main.h"
#include "viewer/ResizeUnit.h"
#include "viewer/RotateUnit.h"

int main(int argc, char** argv)
{
    Application->Initialize(argc, argv);
    RegisterStandardGraphicFormats();
    RegisterMetafileFormats();
    RegisterGifPicture();
    Application->CreateForm(ViewForm);
    Application->CreateForm(PrinterForm);
    Application->CreateForm(RotateForm);
    Application->CreateForm(HpglForm);
    Application->CreateForm(MessageForm);
    Application->CreateForm(OptionForm);
    Application->CreateForm(ResizeForm);
    Application->CreateForm(GifForm);
    Application->CreateForm(JpgForm);
    Application->CreateForm(PrinterOptions);
    Application->CreateForm(BGForm);
    Application->Run();
    return 0;
}
