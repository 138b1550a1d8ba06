// The live viewer: the gauges running at the simulator's pace in a host of
// their own, served to a browser on 127.0.0.1, and loaded again whenever a
// module file changes on disk.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/panel_host.h"
#include "core/radio_environment.h"
#include "files/private_folder.h"
#include "drawing/renderer.h"
#include "panels/panel_picture.h"

#if defined(PANELHOST_GIF)
#include "recording/animation.h"
#endif

#include <nlohmann/json_fwd.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace panel {

class Viewer {
    // Made before anything else of the viewer and removed after, also when
    // the viewer cannot be made.
    PrivateFolder private_folder_{"panelhost-view"};

public:
    // Loads a private copy of each module and starts its gauge. Throws
    // LoadError when a module cannot be loaded.
    explicit Viewer(const std::vector<std::string>& modules);
    // A panel window: its gauges, each checked to be the one its line
    // names, drawn and clicked as one picture. A gauge that cannot be
    // shown is a placeholder; the page lists every problem of the panel.
    explicit Viewer(std::unique_ptr<PanelLayout> layout);
    ~Viewer();

    // Serves on 127.0.0.1 (port 0: any free port) until Stop; returns the port.
    int Start(int port);
    void Stop();
    // Blocks until Stop (for the command line).
    void Wait();

    // Loads a module again once its file has changed and then stayed the
    // same for the settle time (DefaultSettle: a save is adopted once,
    // whole); run by the viewer itself about five times a second (unless
    // told not to watch), and by tests.
    void CheckForRebuilds();
    void StopWatching() { watching_ = false; }
    static constexpr std::chrono::milliseconds DefaultSettle{200};
    // Tests that check for themselves take a change at the second check
    // that sees it the same, with 0.
    void SetSettleTime(std::chrono::milliseconds settle) { settle_ = settle; }
    // Watches the panel file (`file`, as it was read for the layout) and
    // its background too: when either has changed (and stayed the same for
    // the settle time), the file is read and laid out again; the
    // gauges of modules still placed run on, and the page shows the new
    // layout. A file that cannot be shown keeps the last good picture, and
    // its problems are said. The page may then switch windows, and move,
    // resize and save gauges.
    void WatchPanelFile(PanelFile file, const PanelSetup& setup);
    // The page may move gauges but not save them.
    void ReadOnly() { read_only_ = true; }
    // The page's screen view: every visible window on a screen of width x
    // height, drawn by `program`'s `render --screen` in a process apart.
    void DrawScreenWith(const std::string& program, int width, int height);

    // The panel file's problems as they are now, in line order: those of
    // the window shown and of each gauge that cannot run, or, while the
    // file as changed cannot be shown at all, the reasons why. Replaced
    // whenever the file is read again; none without a panel.
    std::vector<PanelProblem> Problems();

    // The folder of the viewer's own where it keeps its copies of the
    // modules: made afresh with a name no one can guess, removed with it.
    const std::string& private_folder() const { return private_folder_.path(); }

private:
    struct Slot;
    void Run();
    struct Fresh;
    // Copies and checks a slot's module (slow: no lock needed), then puts
    // it in the running one's place (under the lock).
    Fresh Prepare(const Slot& slot);
    Fresh Prepare(const std::string& source);
    // Copies and tries the modules at once, as many at a time as there are
    // cores, so that start-up waits on the slowest trial, not on their sum;
    // AddSlot then takes each prepared module once.
    void PrepareAll(const std::vector<std::string>& modules);
    void ForgetPrepared();
    std::map<std::string, std::unique_ptr<Fresh>> prepared_;
    void Install(Slot& slot, Fresh fresh);
    void Load(Slot& slot);
    void AddSlot(const std::string& module, PanelPlacement* placement);
    struct PanelWatch;
    void CheckPanelFile();
    // Shows `fresh`, laid out from `file`: the gauges of modules still
    // placed run on in their new places, the others go, new ones are loaded.
    void Adopt(PanelFile file, std::unique_ptr<PanelLayout> fresh);
    // The panel routes: windows, moves, saving, the screen.
    void PanelRoutes();
    nlohmann::json PanelState();
    PanelWatch& Watched();
    // Why a slot's module could not be loaded, as its error says it: on a
    // panel, after the line that placed it.
    std::string Located(const Slot& slot, const std::string& why) const;
    std::vector<PanelMember> Members() const;
    // What a snapshot and a recording show: the panel, or the gauges side by side.
    Canvas Whole();
    void StopRecording(const std::string& why);
    void Routes();
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    bool Guarded(httplib::Response& response, const std::function<void()>& work);
    Handler Handle(const Handler& work);
    bool Refused(const httplib::Request& request, httplib::Response& response) const;
    Slot& SlotAt(double index);
    nlohmann::json State();
    // Notes the tokens of the free-standing variables the modules have
    // initialised or refreshed since the host's log was last cleared.
    void LearnVariables();
    // Adds a message for the page, letting the oldest go past a limit.
    void Say(std::string message);

    std::vector<std::unique_ptr<Slot>> slots_;
    PanelHost host_;
    std::unique_ptr<PowerBus> bus_;
    std::recursive_mutex mutex_;
    std::unique_ptr<httplib::Server> server_;
    std::thread cycles_, listener_;
    std::atomic<bool> running_{false};
    std::atomic<bool> watching_{true};
    std::chrono::milliseconds settle_ = DefaultSettle;
    struct LoggedEvent {
        KeyEvent event;
        std::string changed;  // the host variables it changed, "name=value ..."
    };
    std::vector<LoggedEvent> events_;  // newest last
    std::vector<std::string> messages_;  // at most MaxMessages, newest last
    std::set<uint32_t> tokens_read_;
    int port_ = 0;
    std::atomic<int> copies_{0};
    std::mutex checking_;
    std::vector<PanelProblem> CurrentProblems() const;
    std::unique_ptr<PanelLayout> layout_;
    // The problems of the file as last read, while it cannot be shown.
    std::optional<std::vector<PanelProblem>> unshown_;
    std::unique_ptr<PanelWatch> panel_watch_;
    std::unique_ptr<PanelPicture> picture_;
    bool read_only_ = false;
    struct Screen {
        std::string program;
        int width = 0, height = 0;
        int reads = -1;    // the file's read the picture shows
        std::string png;
    } screen_;
    int reads_ = 0;  // how often the panel file was laid out
#if defined(PANELHOST_GIF)
    std::unique_ptr<Animation> recording_;
#endif
    std::string recorded_gif_;  // the last recording, ready for download
};

}  // namespace panel
