/*
 * Keeps the strings in a vector that is either in insertion order or, once Sorted, in the order of
 * compare, which follows CaseSensitive. Add, IndexOf and Find binary-search a sorted list, while
 * SetString and Exchange write in place without sorting again. The name=value helpers split each
 * line at its first '='. Text and CommaText turn the list into one string and back. The file calls
 * go through Text and SetText, so loading into a sorted list places each line by Add and applies
 * its Duplicates rule.
 */
#include "platform/base/Classes.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"
#include "platform/base/SysUtils.h"

#include <algorithm>

int TStringList::compare(const std::string& a, const std::string& b) const
{
    // CompareText ignores case; Find and Sort rely only on the sign of the result.
    return CaseSensitive ? a.compare(b) : CompareText(a, b);
}

const std::string& TStringList::operator[](int index) const
{
    // Every indexed method runs this check first, so a bad index raises EListError before the
    // vector is touched.
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[size_t(index)];
}

void TStringList::SetString(int index, const std::string& s)
{
    (void)(*this)[index];
    // The indexing above has already rejected a bad index.
    items_[size_t(index)] = s;
}

int TStringList::Add(const std::string& s)
{
    // An unsorted list always appends, so it keeps duplicates whatever Duplicates says.
    if (!sorted_) {
        items_.push_back(s);
        return Count() - 1;
    }
    int index;
    // Find leaves index at the insertion point whether or not s is there; with dupAccept an equal
    // string goes in before the existing equal ones.
    if (Find(s, index)) {
        if (Duplicates == dupIgnore)
            return index;
        if (Duplicates == dupError)
            throw EListError("String list does not allow duplicates");
    }
    items_.insert(items_.begin() + index, s);
    return index;
}

void TStringList::Insert(int index, const std::string& s)
{
    // Inserting at a chosen position would break the order that Find depends on.
    if (sorted_)
        throw EListError("Operation not allowed on sorted list");
    // Count itself is allowed and appends.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index)
{
    (void)(*this)[index];
    items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int a, int b)
{
    (void)(*this)[a];
    (void)(*this)[b];
    // Both indexes are checked first, so a bad one changes nothing.
    std::swap(items_[size_t(a)], items_[size_t(b)]);
}

void TStringList::AddStrings(const TStringList& other)
{
    // Each string goes through Add, so a sorted target places it and applies its own Duplicates
    // rule.
    for (const auto& s : other.items_)
        Add(s);
}

int TStringList::IndexOf(const std::string& s) const
{
    // Find assumes the items are already in compare order.
    if (sorted_) {
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (compare(items_[size_t(i)], s) == 0)
            return i;
    return -1;
}

bool TStringList::Find(const std::string& s, int& index) const
{
    // Example: items a, b, d and s = c: mid 1 (b < c) makes lo 2, mid 2 (d > c) makes hi 1, so
    // index is 2 and the result false.
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = compare(items_[size_t(mid)], s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            // Without dupAccept, lo = mid ends the loop at the first match met; with dupAccept hi
            // keeps moving left until lo is the first equal string.
            if (c == 0) {
                found = true;
                // The first of equal strings, so duplicates keep their order.
                if (Duplicates != dupAccept)
                    lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort()
{
    // stable_sort keeps equal strings, such as "A" and "a" without CaseSensitive, in their current
    // order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
}

void TStringList::SetSorted(bool value)
{
    // Only turning Sorted on sorts; turning it off leaves the order as it is.
    if (value && !sorted_)
        Sort();
    sorted_ = value;
}

std::string TStringList::Names(int index) const
{
    const std::string& s = (*this)[index];
    // Split at the first '=', so "a=b=c" has the name "a" and the value "b=c"; a line without '='
    // has an empty name and value.
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const
{
    const std::string& s = (*this)[index];
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[size_t(i)];
        size_t p = s.find('=');
        // Lines without '=' never match, not even an empty name.
        if (p != std::string::npos && compare(s.substr(0, p), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& name) const
{
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::string& name, const std::string& value)
{
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    // A new pair goes through Add, so a sorted list places it; an existing one is replaced where
    // it stands.
    if (i < 0)
        Add(name + "=" + value);
    else
        items_[size_t(i)] = name + "=" + value;
}

std::string TStringList::Text() const
{
    std::string out;
    // The last line also gets LineBreak after it.
    for (const auto& s : items_)
        out += s + LineBreak;
    return out;
}

void TStringList::SetText(const std::string& text)
{
    // CR LF is one break, and a lone CR or LF is one each; a final break adds no empty line, so
    // "x\r\ny\n\nz\n" gives x, y, "" and z.
    Clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

std::string TStringList::CommaText() const
{
    std::string out;
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::string& s = items_[i];
        if (i)
            out += ',';
        // Control characters are quoted too, because SetCommaText would take them as blanks.
        bool quote = s.empty() || s.find_first_of(" ,\"") != std::string::npos ||
                     std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        // Each quote is doubled, so a"b becomes "a""b".
        for (char c : s) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void TStringList::SetCommaText(const std::string& text)
{
    Clear();
    size_t i = 0;
    // Blanks are all bytes up to the space, control characters included.
    auto skipBlanks = [&] {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
            ++i;
    };
    skipBlanks();
    // Unquoted items also end at a blank, so "a b,c" gives a, b and c, and "a,,b" gives an empty
    // middle item.
    while (i < text.size()) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Whatever follows a closing quote up to the separator belongs to the item.
            while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ')
                item += text[i++];
        } else {
            while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ')
                item += text[i++];
        }
        Add(item);
        skipBlanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
            // A comma at the very end stands for one more empty item: "a," gives a and "".
            if (i >= text.size())
                Add("");
        }
    }
}

void TStringList::LoadFromFile(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead);
    // The whole file is read as one string of its reported size, then split into lines.
    std::string text(size_t(f.Size()), '\0');
    f.ReadBuffer(text.data(), int64_t(text.size()));
    SetText(text);
}

void TStringList::SaveToFile(const std::string& fileName) const
{
    std::string text = Text();
    TFileStream f(fileName, fmCreate);
    f.WriteBuffer(text.data(), int64_t(text.size()));
}
