#include "gif/GifColorMap.h"

#include <algorithm>

TGifRGB TGifColorMap::ToRGB(TColor color)
{
    return TGifRGB{uint8_t(GetRValue(color)), uint8_t(GetGValue(color)), uint8_t(GetBValue(color))};
}

TColor TGifColorMap::ToColor(const TGifRGB& rgb) { return RGB(rgb.Red, rgb.Green, rgb.Blue); }

void TGifColorMap::ResetColors()
{
    colors_.clear();
    colors_.shrink_to_fit();
    count_ = 0;
    sorted_ = false;
}

void TGifColorMap::Grow(int n)
{
    if (n < Capacity())
        return;
    int capacity = n <= 16 ? 16 : std::min(256, (n + 31) / 32 * 32);
    colors_.resize(size_t(capacity));
}

void TGifColorMap::ReadTable(TStream& stream, int n)
{
    ResetColors();
    n = std::clamp(n, 0, 256);
    Grow(n);
    ReadStreamExact(stream, colors_.data(), int64_t(n) * 3);
    count_ = n;
}

void TGifColorMap::WriteTable(TStream& stream) const
{
    if (count_ == 0)
        return;
    std::vector<uint8_t> bytes(size_t(3) << TableBits(), 0);
    for (int i = 0; i < count_; ++i) {
        bytes[size_t(i) * 3] = colors_[size_t(i)].Red;
        bytes[size_t(i) * 3 + 1] = colors_[size_t(i)].Green;
        bytes[size_t(i) * 3 + 2] = colors_[size_t(i)].Blue;
    }
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

int TGifColorMap::FindColor(TColor color) const
{
    const TGifRGB rgb = ToRGB(color);
    if (sorted_) {
        // Most used colours come first, so the first hit is the best one.
        for (int i = 0; i < count_; ++i)
            if (colors_[size_t(i)] == rgb)
                return i;
    } else {
        for (int i = count_ - 1; i >= 0; --i)
            if (colors_[size_t(i)] == rgb)
                return i;
    }
    return -1;
}

int TGifColorMap::AppendColor(TColor color)
{
    if (count_ >= 256)
        RaiseGifError(gifmsg::ColorTableOverflow);
    if (count_ >= Capacity())
        Grow(count_ + 1);
    colors_[size_t(count_)] = ToRGB(color);
    int index = count_++;
    sorted_ = false;
    Changed();
    return index;
}

int TGifColorMap::FindOrAppendColor(TColor color)
{
    int index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

void TGifColorMap::RemoveColorAt(int index)
{
    if (index < 0 || index >= count_)
        RaiseGifError(gifmsg::InvalidColorIndex);
    std::copy(colors_.begin() + index + 1, colors_.begin() + count_, colors_.begin() + index);
    --count_;
    sorted_ = false;
    Changed();
}

TColor TGifColorMap::ColorAt(int index)
{
    if (index < 0 || index >= count_) {
        Warning(1, gifmsg::InvalidColorIndex);
        if (count_ == 0)
            RaiseGifError(gifmsg::ColorTableEmpty);
        index = 0;
    }
    return ToColor(colors_[size_t(index)]);
}

void TGifColorMap::CopyFromColorTable(const uint8_t* entries, int n)
{
    ResetColors();
    n = std::clamp(n, 0, 256);
    if (n == 0)
        return;
    Grow(n);
    for (int i = 0; i < n; ++i) {
        const uint8_t* q = entries + size_t(i) * 4;
        colors_[size_t(i)] = TGifRGB{q[2], q[1], q[0]};
    }
    count_ = n;
    Changed();
}

void TGifColorMap::Assign(const TGifColorMap& source)
{
    if (&source == this)
        return;
    ResetColors();
    colors_.assign(source.colors_.size(), TGifRGB{});
    count_ = source.count_;
    sorted_ = source.sorted_;
    std::copy(source.colors_.begin(), source.colors_.begin() + count_, colors_.begin());
    Changed();
}

void TGifColorMap::CountPixels(const uint8_t* pixels, int64_t n, TGifColorUsage& usage)
{
    for (int64_t i = 0; i < n; ++i)
        ++usage[pixels[i]].Count;
}

void TGifColorMap::TranslatePixels(uint8_t* pixels, int64_t n, const TGifColorTranslation& t)
{
    for (int64_t i = 0; i < n; ++i)
        pixels[i] = t[pixels[i]];
}

namespace {

// Largest use first. The partitioning is kept exactly as it is, since which of several equally
// used colours ends up first decides the order of the written table.
void SortUsage(TGifColorUsage& u, int left, int right)
{
    int i;
    do {
        i = left;
        int j = right;
        const int32_t pivot = u[size_t((left + right) / 2)].Count;
        do {
            while (u[size_t(i)].Count > pivot)
                ++i;
            while (u[size_t(j)].Count < pivot)
                --j;
            if (i <= j) {
                std::swap(u[size_t(i)], u[size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j)
            SortUsage(u, left, j);
        left = i;
    } while (i < right);
}

}  // namespace

bool TGifColorMap::SortByUse()
{
    if (count_ <= 1)
        return false;
    sorted_ = true;
    TGifColorUsage usage{};
    for (int i = 0; i < 256; ++i)
        usage[size_t(i)] = TGifColorUse{0, i};
    CountColorUse(usage);
    SortUsage(usage, 0, count_ - 1);

    bool identity = true;
    for (int k = 0; k < count_; ++k)
        identity = identity && usage[size_t(k)].OldIndex == k;
    if (identity)
        return true;

    // Indexes at or above the count keep their value; they are not colours of this table.
    TGifColorTranslation translation;
    for (int i = 0; i < 256; ++i)
        translation[size_t(i)] = uint8_t(i);
    for (int k = 0; k < count_; ++k)
        translation[size_t(usage[size_t(k)].OldIndex)] = uint8_t(k);
    RemapPixels(translation);

    const std::vector<TGifRGB> old(colors_.begin(), colors_.begin() + count_);
    for (int i = 0; i < count_; ++i)
        colors_[translation[size_t(i)]] = old[size_t(i)];
    for (int k = 0; k < count_; ++k)
        if (usage[size_t(k)].Count == 0) {
            count_ = k;
            break;
        }
    Changed();
    return true;
}
