// The error-diffusion ditherers: small hand-worked images, and every kernel against a plain
// whole-image reference that keeps one error cell per pixel.

#include "gif/GifDither.h"
#include "gif/GifColorReduction.h"
#include "gif/GifPicture.h"
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

using Rgb = std::array<int, 3>;
using Image = std::vector<std::vector<Rgb>>; // [row][column]

// Runs a ditherer over an image the way ReduceBitmapColors does; also records the order in
// which the columns were visited.
std::vector<std::vector<int>> Dither(TGifDitherMode mode, TColorLookup& lookup, const Image& image,
                                     std::vector<int>* order = nullptr)
{
    const int w = int(image[0].size());
    std::unique_ptr<TDitherEngine> d = CreateDitherer(mode, w, &lookup);
    std::vector<std::vector<int>> out(image.size(), std::vector<int>(size_t(w), -1));
    BYTE r, g, b;
    for (size_t y = 0; y < image.size(); ++y) {
        while (d->InRow()) {
            int x = d->Column();
            if (order)
                order->push_back(x);
            const Rgb& p = image[y][size_t(x)];
            out[y][size_t(x)] = d->MapPixel(p[0], p[1], p[2], r, g, b);
        }
        d->NextRow();
    }
    return out;
}

Image Uniform(int w, int h, Rgb c) { return Image(size_t(h), std::vector<Rgb>(size_t(w), c)); }

Image GrayColumn(std::initializer_list<int> grays)
{
    Image img;
    for (int v : grays)
        img.push_back({Rgb{v, v, v}});
    return img;
}

struct Kernel {
    int divisor;
    std::vector<TKernelDitherer::Tap> taps;
};

Kernel KernelOf(TGifDitherMode mode)
{
    switch (mode) {
    case dtFloydSteinberg: return {16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}};
    case dtStucki:
        return {42,
                {{0, 1, 8},
                 {0, 2, 4},
                 {1, -2, 2},
                 {1, -1, 4},
                 {1, 0, 8},
                 {1, 1, 4},
                 {1, 2, 2},
                 {2, -2, 1},
                 {2, -1, 2},
                 {2, 0, 4},
                 {2, 1, 2},
                 {2, 2, 1}}};
    case dtSierra:
        return {32,
                {{0, 1, 5},
                 {0, 2, 3},
                 {1, -2, 2},
                 {1, -1, 4},
                 {1, 0, 5},
                 {1, 1, 4},
                 {1, 2, 2},
                 {2, -1, 2},
                 {2, 0, 3},
                 {2, 1, 2}}};
    case dtJarvisJudiceNinke:
        return {48,
                {{0, 1, 7},
                 {0, 2, 5},
                 {1, -2, 3},
                 {1, -1, 5},
                 {1, 0, 7},
                 {1, 1, 5},
                 {1, 2, 3},
                 {2, -2, 1},
                 {2, -1, 3},
                 {2, 0, 5},
                 {2, 1, 3},
                 {2, 2, 1}}};
    case dtStevensonArce:
        return {200,
                {{0, 2, 32},
                 {1, -3, 12},
                 {1, -1, 26},
                 {1, 1, 30},
                 {1, 3, 16},
                 {2, -2, 12},
                 {2, 0, 26},
                 {2, 2, 12},
                 {3, -3, 5},
                 {3, -1, 12},
                 {3, 1, 12},
                 {3, 3, 5}}};
    case dtBurkes: return {32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}};
    default: return {1, {}};
    }
}

// Error diffusion written the plain way: a whole image of error cells, serpentine rows, and
// every share that falls outside the image dropped.
std::vector<std::vector<int>> ReferenceDither(TGifDitherMode mode, TColorLookup& lookup, const Image& image)
{
    const int h = int(image.size()), w = int(image[0].size());
    Kernel k = KernelOf(mode);
    std::vector<std::vector<Rgb>> err(size_t(h), std::vector<Rgb>(size_t(w), Rgb{0, 0, 0}));
    std::vector<std::vector<int>> out(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
    for (int y = 0; y < h; ++y) {
        const int dir = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            const int x = dir > 0 ? i : w - 1 - i;
            Rgb v;
            for (int ch = 0; ch < 3; ++ch) {
                int e = err[size_t(y)][size_t(x)][size_t(ch)];
                v[size_t(ch)] =
                    std::clamp(image[size_t(y)][size_t(x)][size_t(ch)] + (e + k.divisor / 2) / k.divisor, 0, 255);
            }
            BYTE r, g, b;
            out[size_t(y)][size_t(x)] = lookup.MapColor(v[0], v[1], v[2], r, g, b);
            const Rgb e = {v[0] - r, v[1] - g, v[2] - b};
            for (const auto& tap : k.taps) {
                int ty = y + tap.row, tx = x + tap.offset * dir;
                if (ty >= h || tx < 0 || tx >= w)
                    continue;
                for (int ch = 0; ch < 3; ++ch)
                    err[size_t(ty)][size_t(tx)][size_t(ch)] += tap.weight * e[size_t(ch)];
            }
        }
    }
    return out;
}

} // namespace

TEST(GifDither, RowsRunSerpentine)
{
    TMonochromeLookup lookup;
    std::vector<int> order;
    Dither(dtNearest, lookup, Uniform(3, 3, {0, 0, 0}), &order);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 2, 1, 0, 0, 1, 2}));
}

TEST(GifDither, NearestWalkDecidesTheFastLookupsCellAnswers)
{
    // (16,16,16) and (23,23,23) share a 5:5:5 cell without a palette entry; the nearest entry of
    // the first is black (index 0), of the second (40,40,40) (index 1). The second row runs
    // right to left, so its right pixel is looked up first and decides for the whole cell.
    HPALETTE palette = CreatePalette({{0, 0, 0, 0}, {40, 40, 40, 0}, {255, 255, 255, 0}});
    TFastColorLookup lookup(palette);
    const Rgb p = {16, 16, 16}, q = {23, 23, 23}, white = {255, 255, 255};
    Image img = {{white, white, white}, {p, white, q}};
    auto out = Dither(dtNearest, lookup, img);
    EXPECT_EQ(out[1], (std::vector<int>{1, 2, 1}));

    TFastColorLookup fresh(palette);
    Image flipped = {{p, white, q}};
    EXPECT_EQ(Dither(dtNearest, fresh, flipped)[0], (std::vector<int>{0, 2, 0}));
}

TEST(GifDither, UniformPaletteColourStaysUniformWithEveryDitherer)
{
    for (int mode = dtNearest; mode <= dtBurkes; ++mode) {
        TWebSafeColorLookup lookup;
        auto out = Dither(TGifDitherMode(mode), lookup, Uniform(9, 7, {51, 102, 153}));
        for (const auto& row : out)
            for (int index : row)
                EXPECT_EQ(index, 1 * 36 + 2 * 6 + 3) << "mode " << mode;
    }
}

TEST(GifDither, FloydSteinbergOnePixelWidePassesFiveSixteenthsDown)
{
    // 100 maps to black with an error of 100: the pixel below gets (500 + 8) div 16 = 31 and
    // turns white only from 97 on (128 weighs 32768 > 32512). Any other share would flip 96.
    TMonochromeLookup lookup;
    EXPECT_EQ(Dither(dtFloydSteinberg, lookup, GrayColumn({100, 97}))[1][0], 1);
    EXPECT_EQ(Dither(dtFloydSteinberg, lookup, GrayColumn({100, 96}))[1][0], 0);
}

TEST(GifDither, FloydSteinbergSecondRowStartsAtTheRightWithItsShares)
{
    // Row 0: 0 -> black (e 0); 100 -> black (e 100); 100 + (700 + 8) div 16 = 144 -> white
    // (e -111). Column 2 of row 1 holds 100 + 5 x -111 = -455: (-455 + 8) div 16 = -27, so
    // 155 becomes 128 (white) and 154 becomes 127 (black).
    TMonochromeLookup lookup;
    const Rgb black = {0, 0, 0}, gray = {100, 100, 100};
    for (auto [value, expected] : {std::pair{155, 1}, std::pair{154, 0}}) {
        Image img = {{black, gray, gray}, {black, black, Rgb{value, value, value}}};
        auto out = Dither(dtFloydSteinberg, lookup, img);
        EXPECT_EQ(out[0], (std::vector<int>{0, 0, 1}));
        EXPECT_EQ(out[1][2], expected) << value;
    }
}

TEST(GifDither, FloydSteinbergHalfGrayIsHalfWhite)
{
    TMonochromeLookup lookup;
    auto out = Dither(dtFloydSteinberg, lookup, Uniform(64, 64, {128, 128, 128}));
    int white = 0;
    for (const auto& row : out)
        for (int i : row)
            white += i;
    EXPECT_NEAR(white, 64 * 64 / 2, 64 * 64 / 20);
}

TEST(GifDither, EveryKernelMatchesThePlainReference)
{
    std::mt19937 rng(11);
    for (int mode = dtFloydSteinberg; mode <= dtBurkes; ++mode)
        for (auto [w, h] : {std::pair{1, 9}, std::pair{2, 5}, std::pair{7, 11}, std::pair{40, 23}}) {
            Image img(static_cast<size_t>(h), std::vector<Rgb>(static_cast<size_t>(w)));
            for (auto& row : img)
                for (Rgb& p : row)
                    p = {int(rng() % 256), int(rng() % 256), int(rng() % 256)};
            TWebSafeColorLookup a, b;
            EXPECT_EQ(Dither(TGifDitherMode(mode), a, img), ReferenceDither(TGifDitherMode(mode), b, img))
                << "mode " << mode << " " << w << "x" << h;
            TMonochromeLookup e, f;
            EXPECT_EQ(Dither(TGifDitherMode(mode), e, img), ReferenceDither(TGifDitherMode(mode), f, img))
                << "mode " << mode << " " << w << "x" << h << " monochrome";
        }
}

TEST(GifDither, ModeAboveBurkesHasNoDitherer)
{
    TMonochromeLookup lookup;
    EXPECT_EQ(CreateDitherer(TGifDitherMode(7), 4, &lookup), nullptr);
}

// A dithered frame's transparent pixels take no part in the error diffusion: whatever colour
// stands behind the transparent index, the visible pixels come out the same.
TEST(GifDither, TransparentPixelsAreSkipped)
{
    using namespace giftest;
    auto rendered = [](int behind) {
        std::vector<uint8_t> g = Header(4, 2, 0);
        Append(g, ControlExtension(0, 0, 0));
        Append(g, Descriptor(0, 0, 4, 2, 0x81));
        for (int c : {behind, 20, 255, 0})
            for (int k = 0; k < 3; ++k)
                g.push_back(uint8_t(c));
        // Clear before every pixel keeps the codes at 3 bits: rows 0 1 1 1 and 1 0 1 1.
        std::vector<std::pair<int, int>> codes;
        for (int p : {0, 1, 1, 1, 1, 0, 1, 1}) {
            codes.emplace_back(4, 3);
            codes.emplace_back(p, 3);
        }
        codes.emplace_back(5, 3);
        Append(g, ImageData(2, PackCodes(codes)));
        g.push_back(';');
        TGifPicture picture;
        picture.DrawFlags = dfDither;
        MemoryStream s(g);
        picture.LoadFromStream(s);
        TGifSubImage& f = *picture.FrameAt(0);
        TBitmap* b = f.RenderedBitmap();
        std::vector<uint32_t> visible;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                if (f.PixelIndexAt(x, y) != 0)
                    visible.push_back(b->GetPixelValue(x, y));
        return visible;
    };
    // Black behind the transparent index spreads no error, 25 would push the next pixel up.
    EXPECT_EQ(rendered(0), rendered(25));
}
