// panelhost view: work the gauges, or a panel window, live in a browser.
#include <cstdio>
#include <memory>

#include "cli/verbs.h"

#if defined(PANELHOST_VIEWER)
#include <chrono>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "viewer/viewer.h"
#endif

namespace panel::cli {

namespace {

const char* ViewDetails =
    "Runs the gauges at the simulator's pace (18 cycles a second) and serves a page on\n"
    "http://127.0.0.1:N/ (default 8098; 0 takes any free port and prints it) where you click\n"
    "them (left: primary, right: secondary), set their variables and the power bus, and watch\n"
    "the key events. When a module file changes on disk (a rebuild), the viewer loads it again\n"
    "and says so on the page; a module that fails to load leaves the old one running. Ctrl-C\n"
    "ends it. (The Linux build's panelhost has the viewer.)\n"
    "With --panel, the page shows one window at a time (a picker chooses it, or the screen with\n"
    "every visible window), reads the panel file and its background again when they change, and\n"
    "helps to lay the window out: design coordinates under the pointer, a grid, gauges moved and\n"
    "resized by dragging, and Save, which changes only the moved gauges' lines and keeps the\n"
    "file as it was as FILE.bak.";

// Filled by the parser before View runs; screen is parsed only when --panel is given, and an empty
// port means --port was not given, which View reads as 8098.
struct ViewArguments {
    std::vector<std::string> modules;
    PanelChoice panel;
    std::string port, screen = "1024x768";
    bool read_only = false;
};

#if defined(PANELHOST_VIEWER)
// Set only by the signal handlers and polled by both the main loop and the deadline thread;
// volatile sig_atomic_t makes the handler's store well defined.
volatile std::sig_atomic_t stop_requested = 0;

int View(const ViewArguments& a, const Invocation& invocation) {
    // WholeArgument bounds --port to 0 through 65535; 0 goes on to Start, and the port Start
    // returns is the one printed.
    int port = a.port.empty() ? 8098 : WholeArgument(a.port, "--port", 0, 65535);
    a.panel.CheckAgainst(a.modules);
    std::unique_ptr<Viewer> made;
    if (a.panel.given()) {
        auto [width, height] = ParseScreen(a.screen);
        PanelFile file = ReadPanelFile(a.panel.panel);
        PanelSetup setup = a.panel.Setup(invocation);
        // The layout is made from the file once here; the file then moves into the viewer, which
        // watches it, so file is not used after this.
        made = std::make_unique<Viewer>(std::make_unique<PanelLayout>(LayOutPanel(file, a.panel.Window(), setup)));
        made->WatchPanelFile(std::move(file), setup);
        if (a.read_only) made->ReadOnly();
        std::error_code error;
        // /proc/self/exe names this program's own binary; when it cannot be read, DrawScreenWith
        // is never called.
        std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
        if (!error) made->DrawScreenWith(program, width, height);
    } else {
        if (a.modules.empty()) Fail("view needs modules or --panel FILE");
        if (a.read_only) Fail("--read-only is for a panel: it keeps the page from saving the panel file");
        made = std::make_unique<Viewer>(a.modules);
    }
    Viewer& viewer = *made;
    port = viewer.Start(port);
    std::printf("panelhost view: open http://127.0.0.1:%d/ (Ctrl-C ends)\n", port);
    std::fflush(stdout);
    // Each of these ends the viewer cleanly, its private folder removed: a
    // closed terminal (SIGHUP) as much as Ctrl-C.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, [](int) { stop_requested = 1; });
    // And within a second, whatever a thread of it is waiting for: past
    // that, the folder goes and the process ends without them.
    std::atomic<bool> stopped{false};
    // Waits in 20 ms steps for a stop request, then gives viewer.Stop 800 ms to finish; if stopped
    // is still unset by then, it removes the private folder and ends the process at once with
    // _Exit, skipping destructors and the join below.
    std::thread deadline([&] {
        while (!stop_requested && !stopped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        while (!stopped && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stopped) return;
        std::error_code ignored;
        std::filesystem::remove_all(viewer.private_folder(), ignored);
        std::fprintf(stderr, "panelhost view: ended without waiting for its work in hand\n");
        std::_Exit(0);
    });
    // The panel file's problems, as the page lists them: once each time
    // they change.
    std::vector<std::string> told;
    // Polls every 200 ms; told starts empty, so nothing is printed until a first problem appears,
    // and after that each change, including a return to none, is printed once.
    while (!stop_requested) {
        std::vector<std::string> now;
        for (const PanelProblem& problem : viewer.Problems()) now.push_back(problem.text);
        if (now != told) {
            if (now.empty())
                std::fprintf(stderr, "panelhost view: %s has no problems now\n", a.panel.panel.c_str());
            else
                std::fprintf(stderr, "panelhost view: %zu %s in %s:\n", now.size(), now.size() == 1 ? "problem" : "problems",
                             a.panel.panel.c_str());
            for (const std::string& text : now) std::fprintf(stderr, "  %s\n", text.c_str());
            told = std::move(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Stop comes before stopped is set, so the deadline thread either returns or has already ended
    // the process; the join must follow, since a joinable std::thread that is destroyed calls
    // std::terminate.
    viewer.Stop();
    stopped = true;
    deadline.join();
    return 0;
}
#else
// Without the viewer compiled in, the verb still parses its options but fails when it runs.
int View(const ViewArguments&, const Invocation&) {
    Fail("the live viewer is part of the Linux build's panelhost");
}
#endif

}  // namespace

VerbWork DefineView(CLI::App& command, const Invocation& invocation) {
    auto a = std::make_shared<ViewArguments>();
    command.add_option("MODULE", a->modules, "the modules (.so in the Linux build, .gau in the Windows build)");
    a->panel.Add(command);
    command.add_option("--port", a->port, "the port on 127.0.0.1 (0: any free port)")->type_name("N");
    command.add_flag("--read-only", a->read_only, "with --panel: the page may move gauges, but not save the file");
    command.add_option("--screen", a->screen, "with --panel: the screen the page's screen view shows (default 1024x768)")
        ->type_name("WxH");
    command.footer(ViewDetails);
    // The work keeps the shared arguments and a copy of the invocation, so both stay valid
    // whenever the main program runs it.
    return [a, invocation] { return View(*a, invocation); };
}

}  // namespace panel::cli
