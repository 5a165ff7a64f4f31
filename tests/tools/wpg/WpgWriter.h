#pragma once
// Writes small WordPerfect graphics for tests, after the public descriptions of the two
// versions: a 16-byte header, then records. Version 1 records are a type byte and a length;
// version 2 records a class byte, a type byte, an extension and a length. Lengths of 255 and
// more are 0xFF and a 16-bit number.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class WpgWriter {
public:
    explicit WpgWriter(int version) : version_(version)
    {
        Bytes({0xFF, 'W', 'P', 'C'});
        Long(16);                              // offset of the first record
        Bytes({1, 0x16, uint8_t(version), 0}); // product, file type, major, minor
        Short(0);                              // encryption
        Short(0);                              // reserved
    }

    // One record with its data.
    void Record(uint8_t type, const std::vector<uint8_t>& data)
    {
        if (version_ == 2) {
            out_.push_back(0); // class
            out_.push_back(type);
            Length(0); // extension
        } else {
            out_.push_back(type);
        }
        Length(data.size());
        out_.insert(out_.end(), data.begin(), data.end());
    }

    static std::vector<uint8_t> Shorts(std::initializer_list<int> v)
    {
        std::vector<uint8_t> b;
        for (int x : v)
            b.push_back(uint8_t(x)), b.push_back(uint8_t(unsigned(x) >> 8));
        return b;
    }
    static std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
    {
        std::vector<uint8_t> b;
        for (const auto& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    }

    const std::vector<uint8_t>& Data() const { return out_; }

private:
    void Bytes(std::initializer_list<uint8_t> b) { out_.insert(out_.end(), b); }
    void Short(uint32_t v) { out_.push_back(uint8_t(v)), out_.push_back(uint8_t(v >> 8)); }
    void Long(uint32_t v) { Short(v & 0xFFFF), Short(v >> 16); }
    void Length(size_t n)
    {
        if (n < 0xFF) {
            out_.push_back(uint8_t(n));
        } else {
            out_.push_back(0xFF);
            Short(uint32_t(n));
        }
    }

    int version_;
    std::vector<uint8_t> out_;
};

// A version 1 picture of 2 x 1 inches (1200 units an inch, y upwards): a filled rectangle, a
// diagonal line, a filled triangle and a filled ellipse, in palette colours.
inline std::vector<uint8_t> SampleWpg1()
{
    WpgWriter w(1);
    using V = std::vector<uint8_t>;
    w.Record(0x0F, WpgWriter::Cat({V{1, 0}, WpgWriter::Shorts({2400, 1200})})); // start
    w.Record(0x02, WpgWriter::Cat({V{1, 4}, WpgWriter::Shorts({24})}));         // line: solid, colour 4
    w.Record(0x01, V{1, 1});                                                    // fill: solid, colour 1
    w.Record(0x07, WpgWriter::Shorts({100, 100, 800, 600}));                    // rectangle
    w.Record(0x05, WpgWriter::Shorts({0, 0, 2400, 1200}));                      // line
    w.Record(0x01, V{1, 2});
    w.Record(0x08, WpgWriter::Shorts({3, 1200, 100, 2300, 100, 1750, 1100})); // polygon
    w.Record(0x01, V{1, 14});
    w.Record(0x09, WpgWriter::Shorts({600, 900, 300, 200, 0, 0, 0, 0})); // ellipse
    w.Record(0x10, {});                                                  // end
    return w.Data();
}

// A version 2 picture of 2 x 1 inches: a red-framed blue rectangle, a green-framed filled
// triangle and a thick black line.
inline std::vector<uint8_t> SampleWpg2()
{
    WpgWriter w(2);
    using V = std::vector<uint8_t>;
    // Start: units a inch (x, y), 16-bit positions, the viewport, then the image's extent.
    w.Record(0x01, WpgWriter::Cat({WpgWriter::Shorts({1200, 1200}), V{0},
                                   WpgWriter::Shorts({0, 0, 2400, 1200, 0, 0, 2400, 1200})}));
    const int framedFilled = 0xA000, framed = 0x8000;
    w.Record(0x26, V{255, 0, 0, 0});                                              // pen colour
    w.Record(0x31, V{0, 0, 0, 255, 0});                                           // brush colour
    w.Record(0x2B, WpgWriter::Shorts({24, 24}));                                  // pen size
    w.Record(0x18, WpgWriter::Shorts({framedFilled, 200, 200, 900, 1000, 0, 0})); // rectangle
    w.Record(0x26, V{0, 160, 0, 0});
    w.Record(0x31, V{0, 255, 255, 0, 0});
    w.Record(0x15, WpgWriter::Shorts({framedFilled, 3, 1200, 100, 2300, 100, 1750, 1100}));
    w.Record(0x26, V{0, 0, 0, 0});
    w.Record(0x2B, WpgWriter::Shorts({60, 60}));
    w.Record(0x15, WpgWriter::Shorts({framed, 2, 100, 1150, 2300, 1150}));
    w.Record(0x02, {}); // end
    return w.Data();
}

// A version 1 picture of 2 x 1 inches with a text line and a bitmap of 8 x 4 pixels in 16
// colours (each row four literal bytes, two pixels a byte), placed 0.2 inch from the top left
// and 0.8 x 0.4 inch large (libwpg counts the bitmap's place in its own resolution, 75 dpi,
// and from the bottom of 16 inches).
inline std::vector<uint8_t> SampleWpg1Extras()
{
    WpgWriter w(1);
    using V = std::vector<uint8_t>;
    w.Record(0x0F, WpgWriter::Cat({V{1, 0}, WpgWriter::Shorts({2400, 1200})}));
    const V text = {'H', 'e', 'l', 'l', 'o'};
    w.Record(0x0C, WpgWriter::Cat({WpgWriter::Shorts({int(text.size()), 1300, 600}), text}));
    V rows;
    for (int y = 0; y < 4; ++y)
        rows.insert(rows.end(), {0x84, 0x12, 0x34, 0x56, 0x78});
    w.Record(0x14,
             WpgWriter::Cat({WpgWriter::Shorts({0, 15, 1155, 75, 1185}), WpgWriter::Shorts({8, 4, 4, 75, 75}), rows}));
    w.Record(0x10, {});
    return w.Data();
}
