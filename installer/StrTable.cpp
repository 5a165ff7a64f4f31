#include "installer/StrTable.h"

#include "installer/ArcExcept.h"
#include "platform/base/ByteStream.h"
#include "platform/base/Unicode.h"

#include <cstring>
#include <strings.h>

namespace {

// A table starts with these four bytes, then the entry count; each entry is an id, the offset of
// its UTF-16LE text and the text's length in code units.
const uint8_t kTableMark[4] = {'S', 'T', 'R', '0'};

} // namespace

TStrTableResource::TStrTableResource(const TArcResourceModule& module, const std::string& resourceName)
{
    std::string name = resourceName.substr(0, 255);
    for (size_t i = 0; i < module.Count; ++i)
        if (strcasecmp(module.Resources[i].Name, name.c_str()) == 0)
            resource_ = &module.Resources[i];
    if (!resource_)
        throw EStrTableError(ArcFormat(StrTableText(3), {name}));

    // The table is checked whole here, so that lookups can trust every entry.
    ByteReader in(resource_->Data, size_t(resource_->Size));
    uint8_t mark[4];
    in.bytes(mark, 4);
    count_ = in.u32();
    if (!in.ok() || std::memcmp(mark, kTableMark, 4) != 0)
        throw EStrTableError(StrTableText(5));
    if (!in.contains(8, 12 * uint64_t(count_)))
        throw EStrTableError(StrTableText(5));
    for (uint32_t i = 0; i < count_; ++i) {
        in.skip(4); // id
        uint32_t offset = in.u32(), units = in.u32();
        if (!in.contains(offset, 2 * uint64_t(units)))
            throw EStrTableError(StrTableText(5));
    }
}

bool TStrTableResource::Find(int Id, std::u16string& text) const
{
    // The constructor checked every entry, so a failed read here would be a fault of ours; the
    // reader still keeps it inside the table.
    ByteReader in(resource_->Data, size_t(resource_->Size));
    int64_t low = 0, high = int64_t(count_) - 1;
    while (low <= high) {
        int64_t mid = (low + high) / 2;
        uint64_t entry = 8 + 12 * uint64_t(mid);
        int32_t id = in.i32_at(entry);
        if (id == Id) {
            in.seek(in.u32_at(entry + 4));
            uint32_t n = in.u32_at(entry + 8);
            text.resize(n);
            for (uint32_t k = 0; k < n; ++k)
                text[k] = char16_t(in.u16());
            return true;
        }
        if (id < Id)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return false;
}

std::string TStrTableResource::GetText(int Id) const
{
    std::u16string text;
    return Find(Id, text) ? Utf16ToUtf8(text) : std::string();
}

void TStrTableResource::GetTextBuffer(int Id, char* Buffer, int Size) const
{
    if (!Buffer || Size <= 0)
        return;
    std::u16string text;
    Find(Id, text);
    // Converted once, then cut to fit with its zero at a character boundary, so that no
    // character is left in halves (a pair of surrogates stays whole or goes whole).
    std::string converted = Utf16ToUtf8(text);
    if (converted.size() >= size_t(Size)) {
        size_t cut = size_t(Size) - 1;
        while (cut > 0 && (uint8_t(converted[cut]) & 0xC0) == 0x80)
            --cut;
        converted.resize(cut);
    }
    converted.copy(Buffer, converted.size());
    Buffer[converted.size()] = '\0';
}

std::string StrTableText(int Id)
{
    static const TStrTableResource table(SetupResources(), "STRTABLE_STRINGS");
    return table.GetText(Id);
}
