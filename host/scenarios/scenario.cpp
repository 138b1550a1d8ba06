#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "canvas.h"
#include "files/output_file.h"
#include "gauge_names.h"
#include "loaded_panel.h"
#include "radio_environment.h"
#include "renderer.h"

#if defined(PANELHOST_GIF)
#include "animation.h"
#endif

namespace panel {

bool CanAnimate() {
#if defined(PANELHOST_GIF)
    return true;
#else
    return false;
#endif
}

double PictureDifference(const Canvas& a, const Canvas& b) {
    if (a.width != b.width || a.height != b.height) return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        differing += worst > 24;
    }
    return a.rgb.empty() ? 0.0 : double(differing) / double(a.rgb.size() / 3);
}

namespace {

// Splits a line into words; a word in double quotes may hold spaces.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '#' && !(i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
            break;  // a comment; "#2" names an element by its place
        } else if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("a quoted text has no closing quote");
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find_first_of(" \t", i);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

double ParseNumber(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end) throw std::runtime_error("'" + text + "' is not a number");
    return value;
}

// A whole number from `low` to `high`, or an error that says which.
int ParseInt(const std::string& text, double low = -1e9, double high = 1e9) {
    double value = ParseNumber(text);
    if (!std::isfinite(value) || value != std::floor(value)) throw std::runtime_error("'" + text + "' is not a whole number");
    if (value < low || value > high)
        throw std::runtime_error("'" + text + "' is not from " + std::to_string(static_cast<long long>(low)) + " to " +
                                 std::to_string(static_cast<long long>(high)));
    return static_cast<int>(value);
}

// A 32-bit register value: a whole number from 0 to 0xFFFFFFFF.
uint32_t ParseCode(const std::string& text) {
    double value = ParseNumber(text);
    if (!std::isfinite(value) || value != std::floor(value) || value < 0 || value > 4294967295.0)
        throw std::runtime_error("'" + text + "' is not a code from 0 to 0xFFFFFFFF");
    return static_cast<uint32_t>(value);
}

// Snapshots stay in their folder: a name, not a path.
void CheckPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        name[0] == '.')
        throw std::runtime_error("a snapshot name is a plain name, not '" + name + "'");
}

// The folder snapshots (or renewed golden pictures) go to, made with the
// first of them, parents and all; never in place of a file.
void MakeFolder(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        throw std::runtime_error("cannot make the folder " + folder + (error ? ": " + error.message() : ""));
}

std::string Describe(double value) {
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

class ScenarioRun {
public:
    ScenarioRun(const std::string& path, const ScenarioOptions& options) : path_(path), options_(options) {}

    ScenarioResult Run() {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path_, error)) {
            result_.error = path_ + ": not a scenario file" +
                            (std::filesystem::exists(path_, error) ? " (not a regular file)" : " (no such file)");
            return result_;
        }
        NoteInput(path_);
        std::ifstream in(path_);
        if (!in) {
            result_.error = "cannot read scenario " + path_;
            return result_;
        }
        std::string line;
        while (std::getline(in, line)) {
            ++line_number_;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            try {
                std::vector<std::string> words = Words(line);
                if (!words.empty()) Command(words);
            } catch (const std::exception& failure) {
                result_.error = path_ + ":" + std::to_string(line_number_) + ": " + failure.what();
                break;
            }
        }
        WriteAnimation();
        return result_;
    }

private:
    Gauge& Current() {
        if (panel_) throw std::runtime_error("a panel is loaded: this command is for one gauge ('load MODULE')");
        RequireLoaded();
        return *gauge_;
    }

    // The gauge that has the element: the one loaded, or the first of the
    // panel's gauges that has one of that name.
    std::pair<Gauge*, ElementHeader*> Element(const std::string& name) {
        if (panel_) {
            for (const PanelMember& member : panel_->members())
                if (ElementHeader* element = FindElement(*member.gauge, name)) return {member.gauge, element};
            throw std::runtime_error("no gauge of the panel has an element '" + name + "'");
        }
        ElementHeader* element = FindElement(Current(), name);
        if (!element) throw std::runtime_error("the gauge has no element '" + name + "'");
        return {gauge_, element};
    }

    void RequireLoaded() const {
        if (!gauge_ && !panel_) throw std::runtime_error("no module loaded yet (use 'load MODULE' or 'panel FILE')");
    }

    void Unload() {
        panel_.reset();
        if (gauge_) host_.Unload(*gauge_);
        gauge_ = nullptr;
        renderer_.reset();
    }

    // One cycle of whatever is loaded, recorded as a frame when asked for.
    void CycleOnce() {
        if (panel_)
            panel_->Cycle();
        else
            Current().Cycle();
        ++result_.cycles;
        Record();
    }

    int Cycles(const std::string& seconds) {
        double value = ParseNumber(seconds);
        if (!std::isfinite(value) || value < 0 || value * CyclesPerSecond > MaxScenarioCycles)
            throw std::runtime_error("'" + seconds + "' is not a time from 0 to " +
                                     std::to_string(MaxScenarioCycles / CyclesPerSecond) + " seconds");
        return static_cast<int>(std::lround(value * CyclesPerSecond));
    }

    Canvas Picture() {
        if (panel_) return panel_->Draw(1.0, render_options_);
        return renderer_->Render(Current(), render_options_);
    }

    void Record() {
#if defined(PANELHOST_GIF)
        if (!animation_) return;
        if (cycles_recorded_++ % options_.cycles_per_frame == 0) {
            Canvas frame = Picture();
            for (const ClickRing& ring : rings_) DrawClickRing(frame, ring.x, ring.y);
            animation_->Add(frame);
        }
        for (ClickRing& ring : rings_) --ring.cycles;
        std::erase_if(rings_, [](const ClickRing& ring) { return ring.cycles <= 0; });
#endif
    }

    void StartRecording() {
#if defined(PANELHOST_GIF)
        if (!options_.animation_path.empty() && !animation_)
            animation_ = std::make_unique<Animation>(options_.cycles_per_frame);
#endif
    }

    // A click shows as a ring in the frames of the next third of a second.
    void MarkClick(double x, double y) {
#if defined(PANELHOST_GIF)
        if (animation_ && options_.click_rings)
            rings_.push_back({static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), ClickRingCycles});
#else
        (void)x, (void)y;
#endif
    }

    void WriteAnimation() {
#if defined(PANELHOST_GIF)
        if (!animation_) return;
        try {
            std::vector<uint8_t> gif = animation_->EncodeGif();
            WriteOutputFile(options_.animation_path, std::string_view(reinterpret_cast<const char*>(gif.data()), gif.size()));
            result_.frames = animation_->frames();
        } catch (const std::exception& failure) {
            if (result_.error.empty()) result_.error = path_ + ": the animation: " + failure.what();
        }
#endif
    }

    uint32_t Token(const std::string& name) {
        auto token = ParseToken(name);
        if (!token) throw std::runtime_error("unknown variable '" + name + "'");
        return *token;
    }

    void Check(bool ok, const std::string& what) {
        ++result_.checks;
        if (!ok) result_.failures.push_back(path_ + ":" + std::to_string(line_number_) + ": " + what);
    }

    void Need(const std::vector<std::string>& words, size_t low, size_t high) {
        if (words.size() < low || words.size() > high) throw std::runtime_error("wrong number of words for '" + words[0] + "'");
    }

    void Command(const std::vector<std::string>& w) {
        const std::string& verb = w[0];
        if (verb == "load") {
            Need(w, 2, 2);
            std::string file = w[1];
            if (file.find('/') == std::string::npos && file.find('\\') == std::string::npos) {
#if defined(_WIN32)
                file = options_.module_folder + "/" + file + ".gau";
#else
                file = options_.module_folder + "/" + file + ".so";
#endif
            }
            Unload();
            gauge_ = &host_.Load(file);
            renderer_ = std::make_unique<Renderer>(gauge_->library());
            gauge_->Start();
            StartRecording();
        } else if (verb == "panel") {
            Need(w, 2, 3);
            LoadPanel(w[1], w.size() == 3 ? ParseInt(w[2], 0, 9999) : 0);
            StartRecording();
        } else if (verb == "set") {
            Need(w, 3, 3);
            host_.variables().Set(Token(w[1]), ParseNumber(w[2]));
        } else if (verb == "cycle") {
            Need(w, 1, 2);
            int cycles = w.size() == 2 ? ParseInt(w[1], 0, MaxScenarioCycles) : 1;
            for (int i = 0; i < cycles; ++i) CycleOnce();
        } else if (verb == "wait") {
            Need(w, 2, 2);
            int cycles = Cycles(w[1]);
            for (int i = 0; i < cycles; ++i) CycleOnce();
        } else if (verb == "ramp") {
            Need(w, 5, 5);
            uint32_t token = Token(w[1]);
            double from = ParseNumber(w[2]), to = ParseNumber(w[3]);
            for (auto [end, value] : {std::pair{&w[2], from}, std::pair{&w[3], to}})
                if (!std::isfinite(value))
                    throw std::runtime_error("a ramp runs between two finite numbers, not '" + *end + "'");
            int cycles = std::max(1, Cycles(w[4]));
            RequireLoaded();
            // The first cycle sees FROM and the last exactly TO, in even
            // steps (std::lerp is exact at both ends and cannot overflow
            // between ends of opposite sign).
            for (int i = 0; i < cycles; ++i) {
                host_.variables().Set(token, cycles == 1 ? to : std::lerp(from, to, double(i) / (cycles - 1)));
                CycleOnce();
            }
        } else if (verb == "click") {
            Click(w);
        } else if (verb == "bus") {
            Need(w, 3, 4);
            if (!bus_) bus_ = std::make_unique<PowerBus>();
            bus_->Set(ParseInt(w[1]), ParseInt(w[2]), w.size() == 4 ? ParseInt(w[3]) : 4321);
        } else if (verb == "registry") {
            if (w.size() == 2 && w[1] == "clear") {
                ClearStoredStandby();
            } else if (w.size() == 4 && w[1] == "set") {
                uint32_t nav = ParseCode(w[2]);
                uint32_t com = ParseCode(w[3]);
                StoreStandby(nav, com);
            } else {
                throw std::runtime_error("use 'registry clear' or 'registry set NAV COM'");
            }
        } else if (verb == "select") {
            Need(w, 2, 2);
            if (w[1] == "none")
                render_options_.selection.reset();
            else
                render_options_.selection = ParseInt(w[1]);
        } else if (verb == "kill") {
            for (Gauge* gauge : Gauges()) gauge->Kill();
        } else if (verb == "start") {
            for (Gauge* gauge : Gauges()) gauge->Start();
        } else if (verb == "snapshot") {
            Need(w, 2, 2);
            Snapshot(w[1]);
        } else if (verb == "expect") {
            Expect(w);
        } else if (verb == "clear" && w.size() == 2 && w[1] == "events") {
            host_.ClearLogs();
        } else {
            throw std::runtime_error("unknown command '" + verb + "'");
        }
    }

    std::vector<Gauge*> Gauges() {
        if (!panel_) return {&Current()};
        std::vector<Gauge*> gauges;
        for (const PanelMember& member : panel_->members()) gauges.push_back(member.gauge);
        return gauges;
    }

    void LoadPanel(const std::string& name, int window) {
        // A relative panel file is found beside the scenario.
        std::filesystem::path file(name);
        if (file.is_relative()) file = std::filesystem::path(path_).parent_path() / file;
        PanelSetup setup;
        setup.gauges_folder = options_.gauges_folder.empty() ? options_.module_folder : options_.gauges_folder;
        PanelLayout layout = LayOutPanel(ReadPanelFile(file.string()), window, setup);
        Unload();
        panel_ = std::make_unique<LoadedPanel>(host_, std::move(layout));
    }

    void Click(const std::vector<std::string>& w) {
        Need(w, 3, 4);
        bool secondary = w.back() == "secondary";
        MouseButton button = secondary ? MouseButton::Secondary : MouseButton::Primary;
        if (w.size() == 4 && !secondary) throw std::runtime_error("the last word of a click may only be 'secondary'");
        if (panel_) {
            if (w[1] == "area" || w.size() != (secondary ? 4u : 3u))
                throw std::runtime_error("on a panel, use 'click X Y [secondary]' in its design units");
            double x = ParseNumber(w[1]), y = ParseNumber(w[2]);
            panel_->Click(x, y, button);
            MarkClick(x, y);
            return;
        }
        if (w[1] == "area") {
            if (w.size() != (secondary ? 4u : 3u)) throw std::runtime_error("use 'click area N [secondary]'");
            int index = ParseInt(w[2]);
            std::vector<MouseAreaEntry> areas = Current().MouseAreas();
            auto found = std::find_if(areas.begin(), areas.end(), [&](const MouseAreaEntry& area) { return area.index == index; });
            if (found == areas.end()) throw std::runtime_error("the gauge has no mouse area " + w[2]);
            const MouseRect& area = *found->rect;
            int x = area.box_x + area.box_width / 2, y = area.box_y + area.box_height / 2;
            Current().Click(x, y, button);
            MarkClick(x, y);
        } else {
            if (w.size() != (secondary ? 4u : 3u)) throw std::runtime_error("use 'click X Y [secondary]'");
            int x = ParseInt(w[1]), y = ParseInt(w[2]);
            Current().Click(x, y, button);
            MarkClick(x, y);
        }
    }

    void Snapshot(const std::string& name) {
        CheckPlainName(name);
        RequireLoaded();
        Canvas picture = Picture();
        if (options_.update_golden && !options_.golden_folder.empty()) {
            // Renewing the golden pictures is what --update asks for.
            MakeFolder(options_.golden_folder);
            WritePng(picture, options_.golden_folder + "/" + name + ".png", Replace::InputToo);
            return;
        }
        // The golden picture is read first, so that it counts as an input
        // that the snapshot may never be written over.
        std::string golden = options_.golden_folder + "/" + name + ".png";
        std::optional<Canvas> expected;
        if (!options_.golden_folder.empty()) expected = ReadPng(golden);
        std::string file = options_.out_folder + "/" + name + ".png";
        MakeFolder(options_.out_folder);
        WritePng(picture, file);
        result_.snapshots.push_back(file);
        if (expected) {
            double difference = PictureDifference(picture, *expected);
            Check(difference <= SnapshotTolerance,
                  "snapshot " + name + " differs from " + golden + " in " + Describe(difference * 100) + "% of its pixels");
        }
    }

    void Expect(const std::vector<std::string>& w) {
        if (w.size() < 2) throw std::runtime_error("expect what?");
        const std::string& what = w[1];
        if (what == "text") {
            Need(w, 4, 4);
            auto [gauge, element] = Element(w[2]);
            std::string text = gauge->Text(element);
            Check(text == w[3], "expected text \"" + w[3] + "\" in " + w[2] + ", it is \"" + text + "\"");
        } else if (what == "shown" || what == "hidden") {
            Need(w, 3, 3);
            bool hidden = Element(w[2]).second->image_flags & ImageHidden;
            Check(hidden == (what == "hidden"), "expected " + w[2] + " " + what + ", it is " + (hidden ? "hidden" : "shown"));
        } else if (what == "value") {
            Need(w, 4, 5);
            double expected = ParseNumber(w[3]);
            double tolerance = w.size() == 5 ? ParseNumber(w[4]) : 1e-9;
            auto [gauge, element] = Element(w[2]);
            auto value = gauge->ElementValue(element);
            Check(value && std::fabs(*value - expected) <= tolerance,
                  "expected value " + w[3] + " of " + w[2] + ", it is " + (value ? Describe(*value) : "none"));
        } else if (what == "event") {
            Need(w, 3, 4);
            uint32_t event = ParseCode(w[2]);
            std::optional<uint32_t> value;
            if (w.size() == 4) value = ParseCode(w[3]);
            bool found = false;
            for (const KeyEvent& sent : host_.events()) found |= sent.event == event && (!value || sent.value == *value);
            Check(found, "expected event " + w[2] + (w.size() == 4 ? " with value " + w[3] : "") + ", none was sent");
        } else if (what == "no" && w.size() == 3 && w[2] == "events") {
            Check(host_.events().empty(), "expected no events, " + std::to_string(host_.events().size()) + " were sent");
        } else if (what == "variable") {
            Need(w, 4, 4);
            double value = host_.variables().Get(Token(w[2]));
            Check(value == ParseNumber(w[3]), "expected variable " + w[2] + " " + w[3] + ", it is " + Describe(value));
        } else {
            throw std::runtime_error("unknown expectation '" + what + "'");
        }
    }

    std::string path_;
    ScenarioOptions options_;
    int line_number_ = 0;
    PanelHost host_;
    Gauge* gauge_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<LoadedPanel> panel_;
    std::unique_ptr<PowerBus> bus_;
    struct ClickRing {
        int x, y, cycles;
    };
    std::vector<ClickRing> rings_;
    int cycles_recorded_ = 0;
#if defined(PANELHOST_GIF)
    std::unique_ptr<Animation> animation_;
#endif
    RenderOptions render_options_;
    ScenarioResult result_;
};

}  // namespace

ScenarioResult RunScenario(const std::string& path, const ScenarioOptions& options) {
    return ScenarioRun(path, options).Run();
}

}  // namespace panel
