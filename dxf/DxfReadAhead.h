#pragma once
// A drawing read ahead. The viewer opens a DXF drawing about a second after it was chosen (the
// plotter window comes on the main window's next timer tick), and the file can be read beside
// the user-interface thread in that second. The load that follows takes the drawing read ahead
// when it is of the same file, unchanged since; otherwise, and whenever the read met anything
// that would have asked or told the user something (a read error, memory running out), that
// load reads the file itself as it always did, so what the user sees of a load is the same.

#include <memory>
#include <string>

class DXF_Object;
class TStringList;

// Starts reading path ahead. A read ahead of another file, or of this one before it changed,
// is dropped; one of this file as it is now goes on.
void DxfReadAhead(const std::string& path);

// The drawing read ahead from path, when its read ended cleanly and the file has not changed
// since; nullptr otherwise. A read still running is waited for as a load of its own: the message
// loop runs, DxfIdle is 0 and DxfProgress follows the read. skipped (nullptr: none) receives the
// names the reader skipped. Any read ahead is forgotten afterwards, taken or not.
std::unique_ptr<DXF_Object> TakeDxfReadAhead(const std::string& path, TStringList* skipped);

// Stops and forgets a read ahead.
void DropDxfReadAhead();
