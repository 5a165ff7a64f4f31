/*
 * Defines the four option-window pointers, each starting as null, and constructors that only set
 * each window's Name.
 */
#include "viewer/OptionForms.h"

TRotateForm* RotateForm = nullptr;
TResizeForm* ResizeForm = nullptr;
TGifForm* GifForm = nullptr;
TJpgForm* JpgForm = nullptr;

TRotateForm::TRotateForm() { Name = "RotateForm"; }
TResizeForm::TResizeForm() { Name = "ResizeForm"; }
TGifForm::TGifForm() { Name = "GifForm"; }
TJpgForm::TJpgForm() { Name = "JpgForm"; }
