#pragma once
// Reads a WordPerfect graphic (WPG 1 or 2) with libwpg into a TWpgDrawing.

#include "tools/wpg/WpgDrawing.h"

#include <cstdint>
#include <vector>

// False when the bytes are not a WPG file libwpg can read, or hold no page.
bool ReadWpg(const std::vector<uint8_t>& bytes, TWpgDrawing& drawing);
