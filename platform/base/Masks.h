#pragma once
// File-name masks of the Windows kind: "*" any run of characters, "?" one character, matched
// without regard to case. "*.*" matches every name, also one without a dot.

#include <string>

bool MatchesMask(const std::string& name, const std::string& mask);
// A list of masks separated by ";" ("*.bmp;*.ico"): true when any of them matches.
bool MatchesMaskList(const std::string& name, const std::string& masks);
