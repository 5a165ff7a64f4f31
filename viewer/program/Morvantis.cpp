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

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Blocks of up to 4 MB come from the heap, and up to 8 MB of those given back stay there for
    // the next, instead of each being mapped afresh and returned: every fresh page costs a fault
    // when it is first written, several microseconds on a virtual machine, and loading a drawing
    // and painting it take and give back such blocks all the time. Larger blocks (the pictures
    // themselves) are mapped and returned as before, and what the heap keeps stays small.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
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
