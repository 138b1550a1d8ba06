// Moving pictures: frames drawn at the simulator's pace, kept as the part
// that changed since the frame before, and written as one looping GIF with
// a single palette for the whole animation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/canvas.h"

namespace panel {

class Animation {
public:
    // Frames are shown for their real time: a frame every `cycles_per_frame`
    // cycles at the simulator's pace.
    explicit Animation(int cycles_per_frame = 1) : cycles_per_frame_(cycles_per_frame) {}

    // Adds a frame. The animation keeps the first frame's size: a later
    // frame of another size is laid on the panel's grey at its top left.
    void Add(const Canvas& frame);
    int frames() const { return added_; }
    int cycles_per_frame() const { return cycles_per_frame_; }

    // The GIF: one palette for all frames, of every colour seen when they
    // are no more than 256, else of the colours seen most (the bitmaps' own
    // stay exact) and a median cut of the rest, each colour drawn as its
    // nearest there (within the error stated below),
    // each frame as the rectangle that changed, with its delay in
    // hundredths of a second rounded so that the total time stays exact.
    std::vector<uint8_t> EncodeGif() const;

private:
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<uint8_t> rgb;
        int first_cycle = 0;  // when it is first shown, in cycles from the start
    };
    int cycles_per_frame_;
    int added_ = 0;
    Canvas last_;
    std::vector<Frame> changes_;
};

// The palette's error, for pictures of more colours than it holds (a panel
// of scaled gauges): at least this share of pixels is exact, and no channel
// of any pixel is off by more than this.
constexpr double AnimationExactShare = 0.95;
constexpr int AnimationWorstError = 16;

// Draws the ring that marks a click at (x, y).
void DrawClickRing(Canvas& canvas, int x, int y);

// How many frames a click's ring stays (a third of a second).
constexpr int ClickRingCycles = 6;

}  // namespace panel
