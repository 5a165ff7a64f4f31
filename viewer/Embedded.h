#pragma once
// The files the viewer carries inside itself: the TIFF converter ("Rastovo"), the WPG
// converter ("WPG"), the plot-file converter ("HP") and the plotter driver ("Hpplot").

#include <string>

// Writes the embedded file name to fileName, replacing an older file. True only when the file
// was written now; a program (a name ending in ".exe") gets the run bit and is not flushed to
// the disk. Errors are swallowed.
bool ExtractResource(const std::string& name, const std::string& fileName);
