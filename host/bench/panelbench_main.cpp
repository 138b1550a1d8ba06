// panelbench: what a gauge cycle, a click and a frame cost. The gauges run
// with fixed inputs; times are medians over batches after a warm-up.
//
//   panelbench cycles MODULE N      run N cycles (for counting instructions)
//   panelbench clicks MODULE AREA N click mouse area AREA N times, a cycle after each
//   panelbench frames MODULE N      draw the gauge N times
//   panelbench times MODULE_FOLDER PANEL_FILE
//                                   time cycles, frames and start-up of the three gauges, the
//                                   panel file's frames, and recording a frame of a GIF
#if !defined(_WIN32)
#include <link.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/panel_host.h"
#include "drawing/canvas.h"
#include "drawing/renderer.h"
#include "panels/loaded_panel.h"

#if defined(PANELHOST_GIF)
#include "recording/animation.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The inputs every run uses: a powered radio with a signal, the airspeed
// and fuel needles on their scales.
void SetInputs(panel::PanelHost& host) {
    auto& v = host.variables();
    v.Set(panel::tokens::Token5, 2);
    v.Set(panel::tokens::ComActive, 0x1800);
    v.Set(panel::tokens::NavActive, 0x1130);
    v.Set(panel::tokens::NavFlags, 0);
    v.Set(panel::tokens::NavToFrom, 1);
    v.Set(panel::tokens::NavObs, 45);
    v.Set(panel::tokens::NavRadial, 8190);
    v.Set(panel::tokens::NavDeviation, 30);
    v.Set(panel::tokens::AirspeedKnots, 120);
    v.Set(panel::tokens::FuelQuantity1, 3600000);
    v.Set(panel::tokens::FuelQuantity2, 2300000);
}

// The median time of a call of each piece of work, measured batch by batch
// in turn, so that whatever else the machine does at a moment weighs on
// each alike. With more than one, a call before each batch goes untimed:
// it brings things up to date after the other work.
std::vector<double> MedianSecondsInTurn(int batches, int calls, const std::vector<std::function<void()>>& works) {
    for (const auto& work : works)
        for (int i = 0; i < calls; ++i) work();  // warm-up
    std::vector<std::vector<double>> per_call(works.size());
    for (int b = 0; b < batches; ++b)
        for (size_t w = 0; w < works.size(); ++w) {
            if (works.size() > 1) works[w]();
            auto start = Clock::now();
            for (int i = 0; i < calls; ++i) works[w]();
            per_call[w].push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
        }
    std::vector<double> medians;
    for (auto& times : per_call) {
        std::sort(times.begin(), times.end());
        medians.push_back(times[times.size() / 2]);
    }
    return medians;
}

// The median time of a call of one piece of work.
double MedianSeconds(int batches, int calls, const std::function<void()>& work) {
    return MedianSecondsInTurn(batches, calls, {work})[0];
}

// Prints where the module's code lies within it ("code 0xLOW 0xHIGH",
// from its load address, one line a segment), so that an instruction count can take exactly the
// instructions executed there, whatever function a profiler files them
// under.
#if defined(_WIN32)
void PrintCodeRange(const std::string&) {}  // instructions are counted in the Linux build
#else
void PrintCodeRange(const std::string& module) {
    struct Search {
        std::string path;
    } search{module};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* wanted = static_cast<Search*>(data);
            if (!info->dlpi_name || wanted->path != info->dlpi_name) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
                    std::printf("code 0x%lx 0x%lx\n", static_cast<unsigned long>(segment.p_vaddr),
                                static_cast<unsigned long>(segment.p_vaddr + segment.p_memsz));
            }
            return 1;
        },
        &search);
    std::fflush(stdout);
}
#endif

int Cycles(const std::string& module, int count) {
    panel::PanelHost host;
    SetInputs(host);
    panel::Gauge& gauge = host.Load(module);
    PrintCodeRange(module);
    gauge.Start();
    for (int i = 0; i < count; ++i) {
        gauge.Cycle();
        host.ClearLogs();
    }
    return 0;
}

int Clicks(const std::string& module, int area, int count) {
    panel::PanelHost host;
    SetInputs(host);
    panel::Gauge& gauge = host.Load(module);
    PrintCodeRange(module);
    gauge.Start();
    gauge.Cycle();
    const MouseRect& rect = gauge.mouse_list()[area];
    for (int i = 0; i < count; ++i) {
        gauge.Click(rect.box_x + rect.box_width / 2, rect.box_y + rect.box_height / 2, panel::MouseButton::Primary);
        host.ClearLogs();
    }
    return 0;
}

int Frames(const std::string& module, int count) {
    panel::PanelHost host;
    SetInputs(host);
    panel::Gauge& gauge = host.Load(module);
    gauge.Start();
    gauge.Cycle();
    panel::Renderer renderer(gauge.library());
    panel::Canvas canvas = renderer.Render(gauge);
    for (int i = 0; i < count; ++i) renderer.RenderInto(canvas, gauge, 0, 0);
    return 0;
}

// A whole recording's cost a frame: the airspeed moving every cycle, each
// frame drawn and kept (as the recorder keeps a frame without click rings,
// told where it may differ from the last), then the GIF encoded.
using Drawing = std::function<const panel::Canvas&()>;
using Change = std::function<std::optional<panel::PixelRect>()>;
double RecordingSeconds(const Drawing& draw, const Change& change, panel::PanelHost& host) {
#if defined(PANELHOST_GIF)
    const int frames = 180;
    return MedianSeconds(5, 1, [&] {
        panel::Animation animation;
        for (int i = 0; i < frames; ++i) {
            host.variables().Set(panel::tokens::AirspeedKnots, 60 + i);
            const panel::Canvas& frame = draw();
            animation.Add(frame, change());
        }
        animation.EncodeGif();
    }) / frames;
#else
    (void)draw, (void)change, (void)host;
    return 0;
#endif
}

int Times(const std::string& folder, const std::string& panel_file) {
    const char* names[] = {"ORIM_TR410", "QAV_MetricOnly_US_450", "QAV_98_200L_Fuel_Quantity"};
    // Start-up, each module alone (a module loads once at a time): load, install, initialise, one cycle, one frame.
    for (const char* name : names) {
        double startup = MedianSeconds(9, 5, [&] {
            panel::PanelHost fresh;
            SetInputs(fresh);
            panel::Gauge& gauge = fresh.Load(folder + "/" + name + ".so");
            gauge.Start();
            gauge.Cycle();
            panel::Renderer renderer(gauge.library());
            renderer.Render(gauge);
        });
        std::printf("startup %s %.3f\n", name, startup * 1e6);
    }
    {
    panel::PanelHost host;
    SetInputs(host);
    std::vector<panel::Gauge*> gauges;
    std::vector<std::unique_ptr<panel::Renderer>> renderers;
    for (const char* name : names) {
        gauges.push_back(&host.Load(folder + "/" + name + ".so"));
        gauges.back()->Start();
        gauges.back()->Cycle();
        renderers.push_back(std::make_unique<panel::Renderer>(gauges.back()->library()));
    }
    for (size_t g = 0; g < gauges.size(); ++g) {
        double cycle = MedianSeconds(15, 2000, [&] {
            gauges[g]->Cycle();
            host.ClearLogs();
        });
        panel::Canvas canvas = renderers[g]->Render(*gauges[g]);
        double frame = MedianSeconds(15, 100, [&] { renderers[g]->RenderInto(canvas, *gauges[g], 0, 0); });
        std::printf("cycle %s %.3f\nframe %s %.3f\n", names[g], cycle * 1e6, names[g], frame * 1e6);
    }
    // The panel: the three side by side in one canvas.
    panel::Canvas panel_canvas(501 + 150 + 150 + 40, 177);
    double panel_frame = MedianSeconds(15, 100, [&] {
        int x = 10;
        for (size_t g = 0; g < gauges.size(); ++g) {
            renderers[g]->RenderInto(panel_canvas, *gauges[g], x, 10);
            x += g == 0 ? 511 : 160;
        }
    });
    std::printf("frame panel %.3f\n", panel_frame * 1e6);
    // Recording a frame of the radio alone.
    panel::Canvas radio_canvas = renderers[0]->Render(*gauges[0]);
    double radio = RecordingSeconds([&]() -> const panel::Canvas& {
        gauges[0]->Cycle();
        renderers[0]->RenderInto(radio_canvas, *gauges[0], 0, 0);
        return radio_canvas;
    }, [] { return std::nullopt; }, host);
    std::printf("record radio %.3f\n", radio * 1e6);
    }

    // The example panel (its modules loaded anew: a module is loaded once) from its panel file, at its design size.
    panel::PanelHost panel_host;
    SetInputs(panel_host);
    panel::PanelSetup setup;
    setup.gauges_folder = folder;
    panel::LoadedPanel loaded(panel_host,
                              panel::LayOutPanel(panel::ReadPanelFile(panel_file), 0, setup));
    loaded.Cycle();
    // Still, and with the airspeed needle (on a gauge drawn at 120 %) moving
    // every frame, so that its picture is resampled each time.
    int knots = 0;
    std::vector<double> frames = MedianSecondsInTurn(15, 50, {[&] { loaded.Draw(); }, [&] {
        panel_host.variables().Set(panel::tokens::AirspeedKnots, 60 + knots++ % 120);
        loaded.Cycle();
        loaded.Draw();
    }});
    double example = frames[0], moving = frames[1];
    std::printf("frame example_panel %.3f\nframe example_panel_moving %.3f\n", example * 1e6, moving * 1e6);

    double whole = RecordingSeconds([&]() -> const panel::Canvas& {
        loaded.Cycle();
        return loaded.Draw();
    }, [&] { return loaded.LastChange(); }, panel_host);
    std::printf("record example_panel %.3f\n", whole * 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "cycles") return Cycles(args[1], std::atoi(args[2].c_str()));
    if (args.size() == 4 && args[0] == "clicks")
        return Clicks(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()));
    if (args.size() == 3 && args[0] == "times") return Times(args[1], args[2]);
    if (args.size() == 3 && args[0] == "frames") return Frames(args[1], std::atoi(args[2].c_str()));
    std::fputs("usage: panelbench cycles MODULE N | clicks MODULE AREA N | frames MODULE N | times MODULE_FOLDER PANEL_FILE\n", stderr);
    return 2;
}
