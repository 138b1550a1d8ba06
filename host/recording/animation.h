// Moving pictures: frames drawn at the simulator's pace, kept as the part
// that changed since the frame before, and written as one looping GIF with
// a single palette for the whole animation. The changes wait in a
// temporary file, not in memory, and the GIF can be written as it is
// encoded: a recording of any length takes about the memory of one frame
// (and of the colours counted for the palette).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drawing/canvas.h"
#include "files/output_file.h"

namespace panel {

class Animation {
public:
    // Frames are shown for their real time: a frame every `cycles_per_frame`
    // cycles at the simulator's pace.
    // With `transparent`, the pixels of that colour are transparent (each
    // frame keeps them so, since a transparent pixel of a later frame
    // leaves the one before it). Throws std::runtime_error when no
    // temporary file can be had.
    explicit Animation(int cycles_per_frame = 1, std::optional<Rgb> transparent = std::nullopt);

    // Adds a frame. The animation keeps the first frame's size: a later
    // frame of another size is laid on the panel's grey at its top left.
    // With `within`, the frame is the last one added outside it: only
    // there is it compared with it.
    void Add(const Canvas& frame, std::optional<PixelRect> within = std::nullopt);
    int frames() const { return added_; }
    int cycles_per_frame() const { return cycles_per_frame_; }

    // The GIF: one palette for all frames, of every colour seen when they
    // are no more than 256, else of the frequent colours (the bitmaps' own
    // stay exact) and boxes of the rest (within the error stated below); a
    // frame with a colour that palette does not hold exactly has a palette
    // of its own colours, on the same terms. Each frame is the rectangle
    // that changed, with its delay in hundredths of a second rounded so
    // that the total time stays exact.
    std::vector<uint8_t> EncodeGif() const;
    // The same GIF, written into the file as it is encoded (not committed).
    void WriteGif(OutputFile& file) const;
    // The same GIF, handed to `sink` piece by piece as it is encoded. What
    // `sink` throws ends the encoding and is thrown again from here.
    void Encode(const std::function<void(const uint8_t*, size_t)>& sink) const;

private:
    struct Frame {
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t first_cycle = 0;  // when it is first shown, in cycles from the start
        std::vector<uint8_t> rgb;
    };
    void Keep(const Frame& frame);
    void Next(Frame& frame) const;

    int cycles_per_frame_;
    std::optional<Rgb> transparent_;
    int added_ = 0;
    int changes_ = 0;
    int width_ = 0, height_ = 0;  // the first frame's, the GIF's screen
    Canvas last_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool_;
    std::unordered_map<uint32_t, uint64_t> counts_;  // every colour kept, how often
};

// The palette's error, for pictures of more colours than it holds. On a
// panel of scaled gauges, at least this share of pixels is exact, and no
// channel of any pixel is off by more than this:
constexpr double AnimationExactShare = 0.95;
constexpr int AnimationWorstError = 16;
// and on any picture whatever (a photograph or gradient behind a panel),
// no channel of any pixel is off by more than this.
constexpr int AnimationWorstErrorOfAnyPicture = 32;

// Draws the ring that marks a click at (x, y), within ClickRingBox(x, y).
void DrawClickRing(Canvas& canvas, int x, int y);
constexpr int ClickRingReach = 11;
inline PixelRect ClickRingBox(int x, int y) {
    return {x - ClickRingReach, y - ClickRingReach, 2 * ClickRingReach + 1, 2 * ClickRingReach + 1};
}

// How many frames a click's ring stays (a third of a second).
constexpr int ClickRingCycles = 6;

}  // namespace panel
