#pragma once
// Helpers of the metafile tests: fixture bytes, rendering a graphic onto a fresh bitmap, and a
// netpbm P6 reader for the reference renderings made by LibreOffice.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Streams.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "tests/support/TestSupport.h"

inline std::string FixturePath(const std::string& name) { return testsupport::Fixture("metafile/" + name); }

inline std::vector<uint8_t> ReadFixture(const std::string& name) { return testsupport::ReadAll(FixturePath(name)); }

inline TMemoryStream StreamOf(const std::vector<uint8_t>& bytes)
{
    TMemoryStream s;
    if (!bytes.empty())
        s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    return s;
}

// Loads a metafile from bytes; false when it is refused as no valid metafile (EInvalidGraphic),
// which hostile files may be.
inline bool LoadOrRefuse(const std::vector<uint8_t>& bytes, TMetafile& m)
{
    TMemoryStream s = StreamOf(bytes);
    try {
        m.LoadFromStream(s);
    } catch (const EInvalidGraphic&) {
        return false;
    }
    return true;
}

inline std::unique_ptr<TBitmap> BlankBitmap(int w, int h, TColor background = TColor(0xFFFFFF))
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    b->Canvas().Brush().SetColor(background);
    b->Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}

inline std::unique_ptr<TBitmap> Render(TGraphic& g, int w, int h, TColor background = TColor(0xFFFFFF))
{
    auto b = BlankBitmap(w, h, background);
    g.Draw(b->Canvas(), Rect(0, 0, w, h));
    return b;
}

struct Ppm {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
    TColor At(int x, int y) const
    {
        const uint8_t* p = &Rgb[(size_t(y) * Width + x) * 3];
        return TColor(p[0] | (p[1] << 8) | (p[2] << 16));
    }
};

// Binary PPM with maxval 255, as ImageMagick writes it.
inline Ppm ReadPpm(const std::string& name)
{
    std::vector<uint8_t> bytes = ReadFixture(name);
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int maxval = 0;
    Ppm p;
    in >> magic >> p.Width >> p.Height >> maxval;
    size_t offset = size_t(in.tellg()) + 1;
    if (magic != "P6" || maxval != 255 || bytes.size() < offset + size_t(p.Width) * p.Height * 3)
        return Ppm{};
    p.Rgb.assign(bytes.begin() + offset, bytes.begin() + offset + size_t(p.Width) * p.Height * 3);
    return p;
}

// Similarity of a rendering to a reference: both are reduced to blocks of 2 x 2 pixels
// (averaged), and the result is the share of blocks whose red, green and blue averages each
// lie within tolerance of the reference's. The blocks absorb anti-aliased edges and half-pixel
// shifts between two renderers; the tolerance absorbs smoothing of scaled bitmaps.
inline double Similarity(const TBitmap& ours, const Ppm& ref, int tolerance = 48)
{
    if (ours.Width() != ref.Width || ours.Height() != ref.Height)
        return 0;
    int bw = ref.Width / 2, bh = ref.Height / 2, good = 0;
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            int a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    TColor ca = ours.GetPixelColor(2 * bx + dx, 2 * by + dy);
                    TColor cb = ref.At(2 * bx + dx, 2 * by + dy);
                    a[0] += GetRValue(ca);
                    a[1] += GetGValue(ca);
                    a[2] += GetBValue(ca);
                    b[0] += GetRValue(cb);
                    b[1] += GetGValue(cb);
                    b[2] += GetBValue(cb);
                }
            }
            bool close = true;
            for (int k = 0; k < 3; ++k)
                close = close && std::abs(a[k] - b[k]) <= 4 * tolerance;
            good += close;
        }
    }
    return bw > 0 && bh > 0 ? double(good) / (bw * bh) : 0;
}

inline int DifferentPixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            n += a.GetPixelColor(x, y) != b.GetPixelColor(x, y);
    return n;
}
