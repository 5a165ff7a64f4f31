#pragma once
// The plotter window's conversions through the two outside components:
//   - Emf2Plt writes a picture (a metafile, a WPG picture converted to a metafile, a DXF
//     drawing drawn into one) as HPGL by printing it to the HP 7475A plotter driver into a file;
//   - TestFile has a plot file that the loader cannot read converted by the plot-file
//     converter ("HP", written out as "Hp.exe") into the loader's dialect.

#include "platform/graphics/Graphic.h"

#include <cstdint>
#include <functional>
#include <string>

// The converter's output for the open file: the Windows folder + "/" + the file's name without
// its extension + ".###".
extern std::string HpOutputPath;
// The converter's arguments, as it was last started: "-a0", the input, HpOutputPath.
extern std::vector<std::string> HpCommandLine;
// -1 when Emf2Plt found no plotter driver; the plotter window clears it at every command.
extern int32_t PlotDriverMissing;

// Prints picture at its own size, centred on a landscape page of the "HP 7475A" on "FILE:", with
// the job title "MorvantisDocument" into target. Without the driver file it shows the driver
// hint, sets PlotDriverMissing and writes nothing. Errors of the print job (EPrinter) pass on.
// The plotter stays the current printer afterwards.
void Emf2Plt(TGraphic& picture, const std::string& target);

// Checks the plot file path: a file that begins with "IN;" and held no command outside the
// loader's dialect at its last load (HpglUnknownCommand 0) is loaded as it is; any other is
// converted, and the converted copy is moved into the Temp folder under the file's own name
// (HpglFileName is cleared so that the loader reads the copy). Returns the file to load: path,
// the copy, or empty when the conversion failed (after "Can not Load " + the file's name was
// shown). converting runs before the converter starts (the window disables itself and shows
// "Wait"). A path that does not exist comes back as it is.
std::string TestFile(const std::string& path, const std::function<void()>& converting = {});
