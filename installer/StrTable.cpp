#include "installer/StrTable.h"

#include "installer/ArcExcept.h"

#include <strings.h>

namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string ToUtf8(const std::u16string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
    const uint8_t* d = resource_->Data;
    uint64_t size = resource_->Size;
    if (size < 8 || Le32(d) != Le32(reinterpret_cast<const uint8_t*>("STR0")))
        throw EStrTableError(StrTableText(5));
    count_ = Le32(d + 4);
    if (8 + 12 * uint64_t(count_) > size)
        throw EStrTableError(StrTableText(5));
    for (uint32_t i = 0; i < count_; ++i) {
        const uint8_t* e = d + 8 + 12 * uint64_t(i);
        if (uint64_t(Le32(e + 4)) + 2 * uint64_t(Le32(e + 8)) > size)
            throw EStrTableError(StrTableText(5));
    }
}

bool TStrTableResource::Find(int Id, std::u16string& text) const
{
    const uint8_t* d = resource_->Data;
    int64_t low = 0, high = int64_t(count_) - 1;
    while (low <= high) {
        int64_t mid = (low + high) / 2;
        const uint8_t* e = d + 8 + 12 * mid;
        int32_t id = int32_t(Le32(e));
        if (id == Id) {
            const uint8_t* t = d + Le32(e + 4);
            uint32_t n = Le32(e + 8);
            text.resize(n);
            for (uint32_t k = 0; k < n; ++k)
                text[k] = char16_t(t[2 * k] | (t[2 * k + 1] << 8));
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
    return Find(Id, text) ? ToUtf8(text) : std::string();
}

void TStrTableResource::GetTextBuffer(int Id, char* Buffer, int Size) const
{
    if (!Buffer || Size <= 0)
        return;
    std::u16string text;
    Find(Id, text);
    std::string converted = ToUtf8(text);
    while (!text.empty() && converted.size() >= size_t(Size)) {
        text.pop_back();
        converted = ToUtf8(text);
    }
    converted.copy(Buffer, converted.size());
    Buffer[converted.size()] = '\0';
}

std::string StrTableText(int Id)
{
    static const TStrTableResource table(SetupResources(), "STRTABLE_STRINGS");
    return table.GetText(Id);
}
