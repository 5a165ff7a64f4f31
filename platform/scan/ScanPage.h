#pragma once
// One scanned page as SANE delivers it: one gray or RGB frame, or the red, green and blue
// frames of a three-pass scanner, each a run of lines that may arrive in portions of any size.
// The page turns into a DIB once the frames are in.

#include "platform/base/Exceptions.h"

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TBitmap;

// A scan that cannot become a picture; the message is for the user.
class EScanError : public Exception { using Exception::Exception; };

class TScanPage {
public:
    // The most bytes one page may bring in all its frames (a hand scanner's page has no length
    // of its own, so this is what stops one that never ends).
    static constexpr int64_t kMaxBytes = int64_t(1) << 29;

    // Starts the next frame. EScanError for parameters no picture can be made of (a frame
    // kind or depth SANE does not define, lines shorter than their pixels, a second gray frame,
    // a colour plane that does not match the first).
    void BeginFrame(const SANE_Parameters& parameters);
    // Bytes of the current frame as sane_read returned them. Bytes beyond a frame's announced
    // lines are dropped. EScanError when the page grows beyond kMaxBytes.
    void Append(const uint8_t* data, size_t count);
    // The picture of the whole lines received: 1-bit black and white or 8-bit gray for a gray
    // frame, 24 bits for colour. EScanError when not one whole line arrived.
    std::unique_ptr<TBitmap> Picture() const;

private:
    struct Frame {
        SANE_Parameters Parameters{};
        std::vector<uint8_t> Bytes;
        int64_t Lines() const;
    };
    // Frames by their place: gray or RGB in 0; red, green and blue planes in 0, 1 and 2.
    Frame frames_[3];
    bool present_[3] = {false, false, false};
    Frame* current_ = nullptr;
    int64_t total_ = 0;
    bool planar_ = false;
};
