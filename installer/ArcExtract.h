#pragma once
// Writing one zip member to disk: the member is placed inside the archive's base folder,
// overwriting is confirmed, the data is decrypted and decompressed, its CRC-32 checked and the
// file dated. A failure leaves no partial file behind.

#include "installer/ArcZipArchive.h"

#include <string>

// The unzip component installs this as the archive's extract handler.
void ExtractMember(TArcZipArchive& Archive, TArcZipItem& Item, const std::string& Name);
