#include "recording/animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <optional>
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

// Counts each colour of RGB pixels. A run of one colour is counted at
// once: pictures are mostly such runs, and the count is the same.
void CountColours(const std::vector<uint8_t>& rgb, std::unordered_map<uint32_t, uint64_t>& counts) {
    for (size_t i = 0; i < rgb.size();) {
        size_t end = i + 3;
        while (end < rgb.size() && rgb[end] == rgb[i] && rgb[end + 1] == rgb[i + 1] && rgb[end + 2] == rgb[i + 2])
            end += 3;
        counts[Key(&rgb[i])] += (end - i) / 3;
        i = end;
    }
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

// The colours are cut into `count` boxes of colour space: again and again
// the box with the widest spread in a channel is cut in two at the middle
// of that spread. Each box gives one entry, the middle of its colours, and
// each colour is drawn as its box's entry. With 64 boxes no box spans more
// than 64 values of a channel, so with 128 or more no colour is drawn more
// than 32 off in any channel, whatever the picture. The entries are
// numbered from `first`.
std::vector<uint32_t> CutIntoBoxes(Colours colours, size_t count, size_t first,
                                   std::unordered_map<uint32_t, uint8_t>& entry_of) {
    struct Box {
        Colours colours;
        std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
        int Spread(int channel) const { return high[size_t(channel)] - low[size_t(channel)]; }
    };
    std::vector<Box> boxes;
    auto add = [&](Colours colours) {
        Box box{std::move(colours)};
        for (const auto& entry : box.colours)
            for (int channel = 0; channel < 3; ++channel) {
                int value = Channel(entry.first, channel);
                box.low[size_t(channel)] = std::min(box.low[size_t(channel)], value);
                box.high[size_t(channel)] = std::max(box.high[size_t(channel)], value);
            }
        boxes.push_back(std::move(box));
    };
    if (!colours.empty()) add(std::move(colours));
    while (boxes.size() < count) {
        size_t widest = 0;
        int widest_channel = 0, widest_spread = 0;
        for (size_t b = 0; b < boxes.size(); ++b)
            for (int channel = 0; channel < 3; ++channel)
                if (int spread = boxes[b].Spread(channel); spread > widest_spread)
                    widest = b, widest_channel = channel, widest_spread = spread;
        if (widest_spread == 0) break;
        Box cut = std::move(boxes[widest]);
        boxes.erase(boxes.begin() + std::ptrdiff_t(widest));
        const int middle = (cut.low[size_t(widest_channel)] + cut.high[size_t(widest_channel)]) / 2;
        Colours lower, upper;
        for (const auto& entry : cut.colours) (Channel(entry.first, widest_channel) <= middle ? lower : upper).push_back(entry);
        add(std::move(lower));
        add(std::move(upper));
    }
    std::vector<uint32_t> entries;
    for (const Box& box : boxes) {
        uint32_t middle = 0;
        for (int channel = 0; channel < 3; ++channel)
            middle = middle << 8 | uint32_t((box.low[size_t(channel)] + box.high[size_t(channel)] + 1) / 2);
        for (const auto& entry : box.colours) entry_of[entry.first] = static_cast<uint8_t>(first + entries.size());
        entries.push_back(middle);
    }
    return entries;
}

// A colour seen at least once in this many pixels is frequent: a bitmap's,
// a text's or a background's own colour, which the palette keeps exact.
constexpr uint64_t FrequentShare = 4096;

class Palette {
public:
    // Every colour exactly when there are no more than 256. Otherwise the
    // frequent colours (the bitmaps' own, the texts', the background's), up
    // to 128 of them, stay exact, and the rest (the edges of scaled and
    // smoothed shapes, the shades of a photograph) share the other entries,
    // cut into boxes.
    explicit Palette(const std::unordered_map<uint32_t, uint64_t>& counts) {
        Colours seen(counts.begin(), counts.end());
        // The most used first; equal counts in colour order, so that the
        // same frames always give the same file.
        std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        uint64_t pixels = 0;
        for (const auto& entry : seen) pixels += entry.second;
        size_t exact = seen.size();
        if (exact > 256) {
            exact = 0;
            while (exact < 128 && seen[exact].second * FrequentShare >= pixels) ++exact;
        }
        for (size_t i = 0; i < exact; ++i) {
            index_[seen[i].first] = static_cast<uint8_t>(i);
            colours_.push_back(seen[i].first);
        }
        if (seen.size() > exact)
            for (uint32_t colour :
                 CutIntoBoxes(Colours(seen.begin() + std::ptrdiff_t(exact), seen.end()), 256 - exact, exact, index_))
                colours_.push_back(colour);
        if (colours_.empty()) colours_.push_back(0);
    }

    // Every colour of the frames a palette is made for was counted into
    // it, so each has its entry: its own, or its box's.
    uint8_t operator()(uint32_t colour) const { return index_.at(colour); }

    const std::vector<uint32_t>& colours() const { return colours_; }
    // Whether a colour is drawn as itself.
    bool Exact(uint32_t colour) const {
        auto found = index_.find(colour);
        return found != index_.end() && colours_[found->second] == colour;
    }
    // The palette as a GIF colour table (a power of two long); null when
    // giflib has no memory for it.
    ColorMapObject* Map() const {
        int size = 2;
        while (size < static_cast<int>(colours_.size())) size *= 2;
        std::vector<GifColorType> table(size_t(size), GifColorType{0, 0, 0});
        for (size_t i = 0; i < colours_.size(); ++i)
            table[i] = {GifByteType(colours_[i] >> 16), GifByteType(colours_[i] >> 8), GifByteType(colours_[i])};
        return GifMakeMapObject(size, table.data());
    }

private:
    std::vector<uint32_t> colours_;
    std::unordered_map<uint32_t, uint8_t> index_;
};

// Where giflib hands the encoded bytes. giflib is C: nothing may be thrown
// through it. A sink that fails is recorded here and answered with giflib's
// own failure (no byte written), and the encoder throws it once giflib has
// returned; after a failure nothing more is written.
struct GifSink {
    const std::function<void(const uint8_t*, size_t)>& write;
    std::optional<std::string> failure;
};

int Write(GifFileType* gif, const GifByteType* data, int length) noexcept {
    auto* sink = static_cast<GifSink*>(gif->UserData);
    if (sink->failure) return 0;
    try {
        sink->write(data, size_t(length));
        return length;
    } catch (const std::exception& failure) {
        sink->failure = failure.what();
    } catch (...) {
        sink->failure = "the GIF could not be written";
    }
    return 0;
}

void Check(int result, GifFileType* gif, const char* what) {
    if (result == GIF_OK) return;
    if (auto& failure = static_cast<GifSink*>(gif->UserData)->failure) throw std::runtime_error(*failure);
    throw std::runtime_error(std::string("cannot encode the GIF (") + what + "): " + GifErrorString(gif->Error));
}

}  // namespace

Animation::Animation(int cycles_per_frame, std::optional<Rgb> transparent)
    : cycles_per_frame_(cycles_per_frame), transparent_(transparent), spool_(std::tmpfile(), std::fclose) {
    if (!spool_) throw std::runtime_error(std::string("cannot keep the frames in a temporary file: ") + std::strerror(errno));
}

void Animation::Keep(const Frame& frame) {
    std::fseek(spool_.get(), 0, SEEK_END);  // after an encoding has read it
    const int32_t header[5] = {frame.x, frame.y, frame.width, frame.height, frame.first_cycle};
    if (std::fwrite(header, sizeof header, 1, spool_.get()) != 1 ||
        std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), spool_.get()) != frame.rgb.size())
        throw std::runtime_error(std::string("cannot keep the frames in a temporary file: ") + std::strerror(errno));
    CountColours(frame.rgb, counts_);
    if (changes_++ == 0) width_ = frame.width, height_ = frame.height;
}

// Every frame kept is read back, or the recording fails: a temporary file
// cut short (by a disk error or another program) loses none unsaid.
void Animation::Next(Frame& frame) const {
    const char* lost = "cannot read the frames back from their temporary file";
    int32_t header[5];
    if (std::fread(header, sizeof header, 1, spool_.get()) != 1) throw std::runtime_error(lost);
    frame.x = header[0], frame.y = header[1], frame.width = header[2], frame.height = header[3];
    frame.first_cycle = header[4];
    frame.rgb.resize(size_t(frame.width) * size_t(frame.height) * 3);
    if (std::fread(frame.rgb.data(), 1, frame.rgb.size(), spool_.get()) != frame.rgb.size())
        throw std::runtime_error(lost);
}

void Animation::Add(const Canvas& given, std::optional<PixelRect> within) {
    const Canvas* frame = &given;
    Canvas fitted;
    if (added_ > 0 && (given.width != last_.width || given.height != last_.height)) {
        fitted = Canvas(last_.width, last_.height);
        fitted.Fill(0, 0, fitted.width, fitted.height, PanelGrey);
        fitted.Paste(given, 0, 0);
        frame = &fitted;
        within.reset();
    }
    int left = frame->width, top = frame->height, right = -1, bottom = -1;
    if (added_ == 0) {
        left = top = 0, right = frame->width - 1, bottom = frame->height - 1;
    } else {
        // Only where the frame may differ from the last one is compared.
        PixelRect area{0, 0, frame->width, frame->height};
        if (within) area = Intersection(area, *within);
        for (int y = area.y; !area.empty() && y < area.y + area.height; ++y) {
            const size_t at = (size_t(y) * size_t(frame->width) + size_t(area.x)) * 3;
            auto pixels = ChangedPixels(&frame->rgb[at], &last_.rgb[at], area.width);
            if (!pixels) continue;
            top = std::min(top, y), bottom = y;
            left = std::min(left, area.x + pixels->first), right = std::max(right, area.x + pixels->second);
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
    // The last frame differs from this one only within the change.
    if (added_ == 0) {
        last_ = *frame;
    } else {
        for (int y = top; y <= bottom; ++y) {
            size_t at = (size_t(y) * size_t(frame->width) + size_t(left)) * 3;
            std::copy_n(&frame->rgb[at], size_t(right - left + 1) * 3, &last_.rgb[at]);
        }
    }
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
    GifSink gif_sink{sink, std::nullopt};
    GifFileType* gif = EGifOpen(&gif_sink, Write, &error);
    if (!gif) throw std::runtime_error(std::string("cannot encode the GIF: ") + GifErrorString(error));
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int ignored = 0;
            if (gif) EGifCloseFile(gif, &ignored);
        }
    } closer{gif};
    EGifSetGifVersion(gif, true);

    ColorMapObject* map = palette.Map();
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
    Next(following);
    for (int read = 1; read <= changes_; ++read) {
        std::swap(frame, following);
        const bool more = read < changes_;
        if (more) Next(following);
        long next = more ? following.first_cycle : end;
        long delay = Centiseconds(next) - Centiseconds(frame.first_cycle);
        // A frame with a colour that the animation's palette does not hold
        // gets a palette of its own colours: exact when they are no more
        // than 256, the nearer for being its own otherwise.
        std::optional<Palette> own;
        {
            std::unordered_map<uint32_t, uint64_t> counts;
            CountColours(frame.rgb, counts);
            for (const auto& entry : counts)
                if (!palette.Exact(entry.first)) {
                    own.emplace(counts);
                    break;
                }
        }
        Palette& drawn = own ? *own : palette;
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
            if (transparent_) {
                const uint8_t key[3] = {transparent_->r, transparent_->g, transparent_->b};
                if (drawn.Exact(Key(key))) control.TransparentColor = drawn(Key(key));
            }
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), gif, "delay");
            int width = first_part ? frame.width : 1, height = first_part ? frame.height : 1;
            ColorMapObject* own_map = own ? own->Map() : nullptr;
            if (own && !own_map) throw std::runtime_error("cannot encode the GIF: no memory for a palette");
            result = EGifPutImageDesc(gif, frame.x, frame.y, width, height, false, own_map);
            GifFreeMapObject(own_map);
            Check(result, gif, "frame");
            // giflib keeps a copy of the frame's palette, which some of its
            // versions let go without freeing at the next frame: it goes
            // here, once the frame's pixels no longer need it.
            struct LocalMap {
                GifFileType* gif;
                ~LocalMap() {
                    GifFreeMapObject(gif->Image.ColorMap);
                    gif->Image.ColorMap = nullptr;
                }
            } local_map{gif};
            row.resize(size_t(width));
            for (int y = 0; y < height; ++y) {
                // A run of one colour is looked up once.
                uint32_t last_colour = 0;
                GifPixelType last_entry = 0;
                for (int x = 0; x < width; ++x) {
                    uint32_t colour = Key(&frame.rgb[(size_t(y) * size_t(frame.width) + size_t(x)) * 3]);
                    if (x == 0 || colour != last_colour) last_colour = colour, last_entry = drawn(colour);
                    row[size_t(x)] = last_entry;
                }
                Check(EGifPutLine(gif, row.data(), width), gif, "pixels");
            }
            first_part = false;
        }
    }
    closer.gif = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK || gif_sink.failure)
        throw std::runtime_error(gif_sink.failure ? *gif_sink.failure
                                                  : std::string("cannot encode the GIF: ") + GifErrorString(error));
}

void DrawClickRing(Canvas& canvas, int cx, int cy) {
    const Rgb ring{255, 150, 0};
    const double radius = 8.0, thickness = 2.2;
    for (int y = cy - ClickRingReach; y <= cy + ClickRingReach; ++y)
        for (int x = cx - ClickRingReach; x <= cx + ClickRingReach; ++x) {
            double distance = std::hypot(x - cx, y - cy);
            float coverage = static_cast<float>(std::clamp(thickness / 2 + 0.5 - std::fabs(distance - radius), 0.0, 1.0));
            canvas.Blend(x, y, ring, coverage);
        }
}

}  // namespace panel
