// Installer: the setup program. Its package is the zip archive appended to its own file; the
// install window unpacks it and runs the install road.

#include "installer/InstallForm.h"

int main(int argc, char** argv)
{
    Application->Initialize(argc, argv);
    Application->CreateForm(InstallForm);
    Application->Run();
    return 0;
}
