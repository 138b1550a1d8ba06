// panelhost render: draw gauges, or a panel window, after a few steps.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/verbs.h"
#include "drawing/canvas.h"
#include "drawing/png_io.h"
#include "drawing/click_map.h"
#include "drawing/renderer.h"
#include "drawing/transparent_outside.h"
#include "panels/loaded_panel.h"
#include "panels/panel_picture.h"
#include "panels/panel_screen.h"

namespace panel::cli {

namespace {

// This is built at run time because it splices in MaxCyclesText().
std::string RenderDetails() {
    return "Loads each module, starts its gauge, runs one cycle, then each click (with a cycle\n"
           "after it) and N more cycles (default 2, at most " +
           MaxCyclesText() +
           "), and draws the gauges side\n"
           "by side. The picture never replaces a file that was read (a module, a bitmap) or\n"
           "anything but a regular file. With --panel, a gauge that cannot be shown is drawn as a\n"
           "placeholder, every problem of the panel file is listed, and the exit status is 1 when\n"
           "there was any (the picture is written all the same).";
}

// DefineRender binds these fields to the command's options. Render and its helpers only read them.
struct RenderArguments {
    std::vector<std::string> modules;
    PanelChoice panel;
    Settings settings;
    std::vector<std::string> clicks;
    std::string bus, select, out, screen;
    bool areas = false, transparent = false;
};

// With --transparent, the outside (what a gauge does not cover, a panel's
// sky) is transparent in the file.
std::optional<Rgb> Transparency(const RenderArguments& a) {
    // The key colour is handed to WritePng only with --transparent. Otherwise the PNG gets no
    // transparent colour.
    return a.transparent ? std::optional(TransparentKey) : std::nullopt;
}

// The gauge's picture, drawn at `scale`, as a click map: its areas at
// their places in it, numbered in bands above and below.
Canvas ClickMap(const Canvas& picture, Gauge& gauge, Renderer& renderer, TextRenderer& text, double scale) {
    // Areas are measured against the root element's picture, so the scale factors map that natural
    // size onto the drawn canvas. For example, a root 200 wide drawn 400 wide gives sx = 2.
    const auto& root = renderer.PictureFor(gauge.root()->image_id);
    double sx = double(picture.width) / root.width, sy = double(picture.height) / root.height;
    std::vector<NumberedArea> areas;
    for (const MouseAreaEntry& entry : gauge.MouseAreas()) {
        areas.push_back({entry.index, AreaInPixels(*entry.rect, 0, 0, sx, sy)});
    }
    // Labels grow with half the scale but never shrink below their base height. Scales 1 and 2
    // give a factor of 1; scale 4 gives 2.
    return DrawClickMap(picture, areas, text, ClickMapLabelHeight * float(std::max(1.0, scale / 2)));
}

// Every visible window on a screen of W x H pixels.
int RenderScreen(const RenderArguments& a, const Invocation& invocation) {
    // These options pick one window or one view, which conflicts with drawing every visible
    // window.
    if (!a.panel.window.empty() || !a.panel.scale.empty() || !a.clicks.empty() || a.areas)
        Fail("--screen shows every visible window: not with --window, --scale, --click or --areas");
    auto [width, height] = ParseScreen(a.screen);
    PanelFile file = ReadPanelFile(a.panel.panel);
    PanelHost host;
    for (auto [token, value] : a.settings.Values()) host.variables().Set(token, value);
    auto bus = ParseBus(a.bus);
    PanelScreen screen(host, file, a.panel.Setup(invocation), width, height);
    // One cycle is added so the screen runs as many cycles as the other paths, which run an
    // initial cycle before the N more. With the default N of 2, that is 3 cycles.
    int cycles = CyclesOr(a.settings.cycles, 2) + 1;
    for (int i = 0; i < cycles; ++i) screen.Cycle();
    Canvas picture = screen.Draw();
    WritePng(picture, a.out);
    std::printf("wrote %s (%d x %d)\n", a.out.c_str(), picture.width, picture.height);
    // The picture is already written. The exit status comes from ReportProblems on the screen's
    // problems.
    return ReportProblems(screen.problems());
}

int RenderPanel(const RenderArguments& a, const Invocation& invocation) {
    // --screen takes over completely; none of the window path below runs.
    if (!a.screen.empty()) return RenderScreen(a, invocation);
    PanelFile file = ReadPanelFile(a.panel.panel);
    PanelLayout layout = LayOutPanel(file, a.panel.Window(), a.panel.Setup(invocation));
    double scale = a.panel.Scale();
    PanelHost host;
    for (auto [token, value] : a.settings.Values()) host.variables().Set(token, value);
    auto bus = ParseBus(a.bus);
    LoadedPanel loaded(host, std::move(layout));
    // One cycle runs before any click, so the first click meets a gauge that has already cycled.
    // The order is: this cycle, then each click with a cycle after it, then N more cycles.
    loaded.Cycle();
    for (const std::string& text : a.clicks) {
        // true makes the click use the panel's design units, where the modules path passes false
        // and uses pixels of the first gauge.
        Click click = ParseClick(text, true);
        loaded.Click(click.x, click.y, click.button);
        loaded.Cycle();
    }
    int cycles = CyclesOr(a.settings.cycles, 2);
    for (int i = 0; i < cycles; ++i) loaded.Cycle();
    Canvas picture = loaded.Draw(scale, {.selection = ParseSelection(a.select), .show_areas = a.areas});
    // Here the outside is found from the setup's sky colour. Both keying the picture and passing
    // Transparency(a) are needed for the file to carry transparency.
    if (a.transparent) KeyOutside(picture, OutsideOf(picture, a.panel.Setup(invocation).sky));
    WritePng(picture, a.out, Replace::OutputsOnly, Transparency(a));
    std::printf("wrote %s (%d x %d)\n", a.out.c_str(), picture.width, picture.height);
    if (a.areas)
        for (const PanelPlacement& placed : loaded.layout().gauges)
            if (placed.placeholder.empty()) PrintAreaNames(placed.line.name + ":", placed.module_path);
    // The window drawn, named with its problems: those of its lines and of
    // the file as a whole, never another window's.
    const PanelLayout& shown = loaded.layout();
    // The summary names the window and counts its problems before ReportProblems lists them.
    // "problem" is singular only for exactly one.
    if (!loaded.problems().empty())
        std::fprintf(stderr, "%s, [%s]%s: %zu %s\n", shown.path.c_str(), NumberedName("Window", shown.window).c_str(),
                     shown.title.empty() ? "" : (" \"" + shown.title + "\"").c_str(), loaded.problems().size(),
                     loaded.problems().size() == 1 ? "problem" : "problems");
    return ReportProblems(loaded.problems());
}

int Render(const RenderArguments& a, const Invocation& invocation) {
    // The panel options are checked against the module list before either path is chosen.
    a.panel.CheckAgainst(a.modules);
    if (!a.screen.empty() && !a.panel.given()) Fail("--screen goes with --panel FILE");
    if (a.panel.given()) return RenderPanel(a, invocation);
    if (a.modules.empty()) Fail("render needs modules or --panel FILE");
    PanelHost host;
    for (auto [token, value] : a.settings.Values()) host.variables().Set(token, value);
    auto bus = ParseBus(a.bus);
    std::vector<Gauge*> gauges;
    for (const std::string& path : a.modules) {
        // Each gauge is started right after it loads, before any gauge cycles.
        gauges.push_back(&host.Load(path));
        gauges.back()->Start();
    }
    for (auto* gauge : gauges) gauge->Cycle();
    for (const std::string& text : a.clicks) {
        Click click = ParseClick(text, false);
        // Clicks go only to the first gauge, at its pixel coordinates cut to whole numbers. Every
        // gauge then cycles, so the others still advance.
        gauges[0]->Click(int(click.x), int(click.y), click.button);
        for (auto* gauge : gauges) gauge->Cycle();
    }
    int cycles = CyclesOr(a.settings.cycles, 2);
    for (int i = 0; i < cycles; ++i)
        for (auto* gauge : gauges) gauge->Cycle();

    std::vector<Canvas> pictures;
    RenderOptions options{.selection = ParseSelection(a.select)};
    TextRenderer text;
    for (auto* gauge : gauges) {
        // Each gauge gets its own Renderer over its own library, because pictures are looked up
        // per module.
        Renderer renderer(gauge->library());
        pictures.push_back(DrawScaled(renderer, *gauge, a.panel.Scale(), options));
        // The outside is keyed before the click map is added, so only the gauge's own picture
        // decides what counts as outside.
        if (a.transparent) KeyOutside(pictures.back(), OutsideOfGauge(pictures.back()));
        if (a.areas) pictures.back() = ClickMap(pictures.back(), *gauge, renderer, text, a.panel.Scale());
    }
    Canvas picture = SideBySide(pictures);
    WritePng(picture, a.out, Replace::OutputsOnly, Transparency(a));
    std::printf("wrote %s (%d x %d)\n", a.out.c_str(), picture.width, picture.height);
    if (a.areas)
        for (const std::string& path : a.modules) PrintAreaNames(a.modules.size() > 1 ? path + " area " : "area ", path);
    // Unlike the panel path, this path returns 0 once the picture is written.
    return 0;
}

}  // namespace

VerbWork DefineRender(CLI::App& command, const Invocation& invocation) {
    // The options bind to this shared object, and the returned work keeps it alive until it runs.
    auto a = std::make_shared<RenderArguments>();
    command.add_option("MODULE", a->modules, "the modules (.so in the Linux build, .gau in the Windows build)");
    a->panel.Add(command, true);
    a->settings.Add(command);
    command
        .add_option("--click", a->clicks,
                    "a click at a pixel of the first gauge, or at a point of the panel in design units "
                    "(',secondary' for the other button)")
        ->type_name("X,Y[,secondary]");
    command.add_option("--bus", a->bus, "the radio's power bus as another gauge writes it (MARK 4321)")
        ->type_name("C1,C2[,MARK]");
    command.add_option("--select", a->select, "the host's selection, for highlighted text")->type_name("N");
    command.add_flag("--areas", a->areas,
                     "outline every mouse area, numbered above or below the gauge (a panel: at the area), and print "
                     "what each one does");
    command.add_flag("--transparent", a->transparent,
                     "the outside transparent: what each gauge does not cover, a panel's sky");
    command.add_option("--screen", a->screen,
                       "with --panel: every window with visible=1 on a screen of W x H pixels, each at its "
                       "position= cell, its design size scaled by W / " +
                           std::to_string(ScreenDesignWidth))
        ->type_name("WxH");
    // --out is required, so parsing fails without it before any module loads.
    command.add_option("--out", a->out, "the picture to write")->type_name("FILE.png")->required();
    command.footer(RenderDetails());
    return [a, invocation] { return Render(*a, invocation); };
}

}  // namespace panel::cli
