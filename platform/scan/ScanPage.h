#pragma once
// One scanned page as SANE delivers it: one gray or RGB frame, or the red, green and blue
// frames of a three-pass scanner, each a run of lines that may arrive in portions of any size.
// Each line goes into the page's DIB as soon as it is whole, so the page costs its picture and
// the pixels of one line more, whatever the backend pads its lines to. A hand scanner's page,
// whose length nobody knows beforehand, grows as its lines come.

#include "platform/base/Exceptions.h"
#include "platform/base/PageMemory.h"

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TBitmap;

// A scan that cannot become a picture; the message is for the user.
class EScanError : public Exception {
    using Exception::Exception;
};

class TScanPage {
public:
    // The most bytes one page may bring in all its frames, and the largest picture it may make
    // (a hand scanner's page has no length of its own, so this is what stops one that never
    // ends).
    static constexpr int64_t kMaxBytes = int64_t(1) << 29;

    TScanPage();
    ~TScanPage();

    // Starts the next frame. EScanError for parameters no picture can be made of (a frame
    // kind or depth SANE does not define, lines shorter than their pixels, a second gray frame,
    // a colour plane that does not match the first, a page beyond kMaxBytes).
    void BeginFrame(const SANE_Parameters& parameters);
    // Bytes of the current frame as sane_read returned them. Bytes beyond a frame's announced
    // lines are dropped. EScanError when the page grows beyond kMaxBytes.
    void Append(const uint8_t* data, size_t count);
    // Hands over the picture of the whole lines received: 1-bit black and white or 8-bit gray
    // for a gray frame, 24 bits for colour. EScanError when not one whole line arrived.
    std::unique_ptr<TBitmap> Picture();

private:
    void PutLine(const uint8_t* line);
    void PutWanted(const uint8_t* line);
    void Reserve(int64_t lines);

    std::unique_ptr<TBitmap> bitmap_;
    SANE_Parameters frame_{}; // the current frame
    int kind_ = 0;            // its kind, as an integer
    int slot_ = -1;           // its plane: 0 gray, RGB or red; 1 green; 2 blue
    bool planar_ = false;
    bool present_[3] = {false, false, false};
    int64_t lines_[3] = {0, 0, 0}; // whole lines received of each plane
    std::vector<uint8_t> line_;    // the pixels of the current line while they arrive
    size_t filled_ = 0;            // bytes of the current line received, its padding included
    int64_t total_ = 0;
    // The picture's pages, made present ahead of its lines; after bitmap_, so that it ends first.
    TPagePrefetcher prefetch_;
};
