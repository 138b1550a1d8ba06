#include "recording/animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "core/panel_host.h"

namespace panel {

namespace {

// The longest delay one GIF frame can carry, in hundredths of a second.
constexpr long MaxDelay = 65535;

uint32_t Key(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Hundredths of a second from the start to the cycle, rounded.
long Centiseconds(long cycle) {
    return (cycle * 100 + CyclesPerSecond / 2) / CyclesPerSecond;
}

// The colours of a box of colour space, with how often each is seen.
using Colours = std::vector<std::pair<uint32_t, uint64_t>>;

int Channel(uint32_t colour, int channel) {
    return int(colour >> (16 - 8 * channel)) & 0xFF;
}

// Median cut: the box with the widest spread of a channel is split at its
// weighted median, until there are `count` boxes; each gives the weighted
// mean of its colours.
std::vector<uint32_t> MedianCut(Colours colours, size_t count) {
    std::vector<Colours> boxes;
    if (!colours.empty()) boxes.push_back(std::move(colours));
    auto spread = [](const Colours& box, int channel) {
        int low = 255, high = 0;
        for (const auto& entry : box) low = std::min(low, Channel(entry.first, channel)), high = std::max(high, Channel(entry.first, channel));
        return high - low;
    };
    while (boxes.size() < count) {
        size_t widest = 0;
        int widest_channel = 0, widest_spread = 0;
        for (size_t b = 0; b < boxes.size(); ++b)
            for (int channel = 0; channel < 3; ++channel)
                if (int s = spread(boxes[b], channel); s > widest_spread) widest = b, widest_channel = channel, widest_spread = s;
        if (widest_spread == 0) break;
        Colours& box = boxes[widest];
        std::sort(box.begin(), box.end(), [&](const auto& a, const auto& b) {
            int ca = Channel(a.first, widest_channel), cb = Channel(b.first, widest_channel);
            return ca != cb ? ca < cb : a.first < b.first;
        });
        uint64_t total = 0, half = 0;
        for (const auto& entry : box) total += entry.second;
        size_t cut = 1;
        for (; cut < box.size(); ++cut) {
            half += box[cut - 1].second;
            if (half * 2 >= total) break;
        }
        cut = std::min(cut, box.size() - 1);
        Colours upper(box.begin() + std::ptrdiff_t(cut), box.end());
        box.resize(cut);
        boxes.push_back(std::move(upper));
    }
    std::vector<uint32_t> result;
    for (const Colours& box : boxes) {
        uint64_t total = 0, sum[3] = {0, 0, 0};
        for (const auto& [colour, seen] : box) {
            total += seen;
            for (int channel = 0; channel < 3; ++channel) sum[channel] += uint64_t(Channel(colour, channel)) * seen;
        }
        uint32_t mean = 0;
        for (int channel = 0; channel < 3; ++channel) mean = mean << 8 | uint32_t((sum[channel] + total / 2) / total);
        result.push_back(mean);
    }
    return result;
}

class Palette {
public:
    // Every colour exactly when there are no more than 256. Otherwise the
    // 128 most used colours (the bitmaps' own, the texts', the background's)
    // stay exact, and the rest (the edges of scaled and smoothed shapes)
    // share the other half of the palette, chosen by median cut.
    explicit Palette(const std::unordered_map<uint32_t, uint64_t>& counts) {
        Colours seen(counts.begin(), counts.end());
        // The most used first; equal counts in colour order, so that the
        // same frames always give the same file.
        std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        size_t exact = seen.size() <= 256 ? seen.size() : 128;
        for (size_t i = 0; i < exact; ++i) {
            index_[seen[i].first] = static_cast<uint8_t>(i);
            colours_.push_back(seen[i].first);
        }
        if (seen.size() > exact)
            for (uint32_t colour : MedianCut(Colours(seen.begin() + std::ptrdiff_t(exact), seen.end()), 256 - exact))
                colours_.push_back(colour);
        if (colours_.empty()) colours_.push_back(0);
    }

    uint8_t operator()(uint32_t colour) {
        if (auto found = index_.find(colour); found != index_.end()) return found->second;
        // Nearest: the colour's channels weighed as the eye weighs them.
        int r = colour >> 16, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
        long best = -1;
        uint8_t chosen = 0;
        for (size_t i = 0; i < colours_.size(); ++i) {
            int dr = r - int(colours_[i] >> 16), dg = g - int((colours_[i] >> 8) & 0xFF), db = b - int(colours_[i] & 0xFF);
            long distance = 3L * dr * dr + 6L * dg * dg + 1L * db * db;
            if (best < 0 || distance < best) best = distance, chosen = static_cast<uint8_t>(i);
        }
        index_[colour] = chosen;
        return chosen;
    }

    const std::vector<uint32_t>& colours() const { return colours_; }

private:
    std::vector<uint32_t> colours_;
    std::unordered_map<uint32_t, uint8_t> index_;
};

int Write(GifFileType* gif, const GifByteType* data, int length) {
    (*static_cast<const std::function<void(const uint8_t*, size_t)>*>(gif->UserData))(data, size_t(length));
    return length;
}

void Check(int result, GifFileType* gif, const char* what) {
    if (result != GIF_OK) throw std::runtime_error(std::string("cannot encode the GIF (") + what + "): " +
                                                   GifErrorString(gif->Error));
}

}  // namespace

Animation::Animation(int cycles_per_frame) : cycles_per_frame_(cycles_per_frame), spool_(std::tmpfile(), std::fclose) {
    if (!spool_) throw std::runtime_error(std::string("cannot keep the frames in a temporary file: ") + std::strerror(errno));
}

void Animation::Keep(const Frame& frame) {
    std::fseek(spool_.get(), 0, SEEK_END);  // after an encoding has read it
    const int32_t header[5] = {frame.x, frame.y, frame.width, frame.height, frame.first_cycle};
    if (std::fwrite(header, sizeof header, 1, spool_.get()) != 1 ||
        std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), spool_.get()) != frame.rgb.size())
        throw std::runtime_error(std::string("cannot keep the frames in a temporary file: ") + std::strerror(errno));
    for (size_t i = 0; i < frame.rgb.size(); i += 3) ++counts_[Key(&frame.rgb[i])];
    if (changes_++ == 0) width_ = frame.width, height_ = frame.height;
}

bool Animation::Next(Frame& frame) const {
    int32_t header[5];
    if (std::fread(header, sizeof header, 1, spool_.get()) != 1) return false;
    frame.x = header[0], frame.y = header[1], frame.width = header[2], frame.height = header[3];
    frame.first_cycle = header[4];
    frame.rgb.resize(size_t(frame.width) * size_t(frame.height) * 3);
    if (std::fread(frame.rgb.data(), 1, frame.rgb.size(), spool_.get()) != frame.rgb.size())
        throw std::runtime_error("cannot read the frames back from their temporary file");
    return true;
}

void Animation::Add(const Canvas& given) {
    const Canvas* frame = &given;
    Canvas fitted;
    if (added_ > 0 && (given.width != last_.width || given.height != last_.height)) {
        fitted = Canvas(last_.width, last_.height);
        fitted.Fill(0, 0, fitted.width, fitted.height, PanelGrey);
        fitted.Paste(given, 0, 0);
        frame = &fitted;
    }
    int left = frame->width, top = frame->height, right = -1, bottom = -1;
    if (added_ == 0) {
        left = top = 0, right = frame->width - 1, bottom = frame->height - 1;
    } else {
        for (int y = 0; y < frame->height; ++y) {
            const uint8_t* a = &frame->rgb[size_t(y) * size_t(frame->width) * 3];
            const uint8_t* b = &last_.rgb[size_t(y) * size_t(frame->width) * 3];
            if (std::equal(a, a + size_t(frame->width) * 3, b)) continue;
            top = std::min(top, y), bottom = y;
            for (int x = 0; x < frame->width; ++x)
                if (a[x * 3] != b[x * 3] || a[x * 3 + 1] != b[x * 3 + 1] || a[x * 3 + 2] != b[x * 3 + 2])
                    left = std::min(left, x), right = std::max(right, x);
        }
    }
    if (right >= 0 && frame->width > 0 && frame->height > 0) {
        Frame change{left, top, right - left + 1, bottom - top + 1, added_ * cycles_per_frame_, {}};
        change.rgb.reserve(size_t(change.width) * size_t(change.height) * 3);
        for (int y = top; y <= bottom; ++y) {
            const uint8_t* row = &frame->rgb[(size_t(y) * size_t(frame->width) + size_t(left)) * 3];
            change.rgb.insert(change.rgb.end(), row, row + size_t(change.width) * 3);
        }
        Keep(change);
    }
    last_ = *frame;
    ++added_;
}

std::vector<uint8_t> Animation::EncodeGif() const {
    std::vector<uint8_t> bytes;
    Encode([&](const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); });
    return bytes;
}

void Animation::WriteGif(OutputFile& file) const {
    Encode([&](const uint8_t* data, size_t size) { file.Write({reinterpret_cast<const char*>(data), size}); });
}

void Animation::Encode(const std::function<void(const uint8_t*, size_t)>& sink) const {
    if (changes_ == 0) throw std::runtime_error("the animation has no frames");
    std::fflush(spool_.get());
    std::rewind(spool_.get());
    Palette palette(counts_);

    int error = 0;
    GifFileType* gif = EGifOpen(const_cast<std::function<void(const uint8_t*, size_t)>*>(&sink), Write, &error);
    if (!gif) throw std::runtime_error(std::string("cannot encode the GIF: ") + GifErrorString(error));
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int ignored = 0;
            if (gif) EGifCloseFile(gif, &ignored);
        }
    } closer{gif};
    EGifSetGifVersion(gif, true);

    int size = 2;
    while (size < static_cast<int>(palette.colours().size())) size *= 2;
    std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.colours().size(); ++i) {
        uint32_t c = palette.colours()[i];
        colours[i] = {GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
    }
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    if (!map) throw std::runtime_error("cannot encode the GIF: no memory for its palette");
    int result = EGifPutScreenDesc(gif, width_, height_, 8, 0, map);
    GifFreeMapObject(map);
    Check(result, gif, "screen");

    // Loops for ever.
    Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, "loop");
    Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), gif, "loop");
    const GifByteType loop[3] = {1, 0, 0};
    Check(EGifPutExtensionBlock(gif, 3, loop), gif, "loop");
    Check(EGifPutExtensionTrailer(gif), gif, "loop");

    const long end = long(added_) * cycles_per_frame_;
    std::vector<GifPixelType> row;
    // Each frame is shown until the next one's first cycle: read one ahead.
    Frame frame, following;
    bool more = Next(following);
    while (more) {
        std::swap(frame, following);
        more = Next(following);
        long next = more ? following.first_cycle : end;
        long delay = Centiseconds(next) - Centiseconds(frame.first_cycle);
        bool first_part = true;
        // A still longer than one frame's delay can say is shown again as
        // an unchanged pixel.
        while (first_part || delay > 0) {
            long part = std::min(delay, MaxDelay);
            delay -= part;
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSE_DO_NOT;
            control.DelayTime = static_cast<int>(part);
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), gif, "delay");
            int width = first_part ? frame.width : 1, height = first_part ? frame.height : 1;
            Check(EGifPutImageDesc(gif, frame.x, frame.y, width, height, false, nullptr), gif, "frame");
            row.resize(size_t(width));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    row[size_t(x)] = palette(Key(&frame.rgb[(size_t(y) * size_t(frame.width) + size_t(x)) * 3]));
                Check(EGifPutLine(gif, row.data(), width), gif, "pixels");
            }
            first_part = false;
        }
    }
    closer.gif = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK)
        throw std::runtime_error(std::string("cannot encode the GIF: ") + GifErrorString(error));
}

void DrawClickRing(Canvas& canvas, int cx, int cy) {
    const Rgb ring{255, 150, 0};
    const double radius = 8.0, thickness = 2.2;
    for (int y = cy - 11; y <= cy + 11; ++y)
        for (int x = cx - 11; x <= cx + 11; ++x) {
            double distance = std::hypot(x - cx, y - cy);
            float coverage = static_cast<float>(std::clamp(thickness / 2 + 0.5 - std::fabs(distance - radius), 0.0, 1.0));
            canvas.Blend(x, y, ring, coverage);
        }
}

}  // namespace panel
