#pragma once
// The source manager's "Select Source" dialog: the scanners SANE lists, one to choose.
//
// With automation (platform/ui/Automation.h) it is logged with kind "SelectSource", caption
// "Select Source", the buttons "Select" and "Cancel" and the field sources (the device names
// joined by '|'). It takes a device name or a listed text ("Noname frontend-tester (test:0)"),
// "Select" for the highlighted source, or "Cancel"; its default is the highlighted source, or
// Cancel when the list is empty.

#include "platform/scan/ScanUi.h"

#include <vector>

// Shows the list with entry `current` highlighted (-1: the first). Returns the index chosen, or
// -1 when the dialog was cancelled.
int SelectSourceDialog(const std::vector<TScanSource>& sources, int current);
