#include "viewer/viewer.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/element_tree.h"
#include "ours/element_names.h"
#include "core/key_events.h"
#include "core/module_resources.h"
#include "core/module_trial.h"
#include "core/variable_uses.h"
#include "drawing/png_io.h"
#include "files/input_file.h"
#include "files/number_text.h"
#include "files/private_folder.h"
#include "panels/panel_edit.h"
#include "viewer/viewer_page.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace panel {

namespace {

// A message about a private copy of a module (or a bitmap beside it), told
// with the user's own files.
std::string AsTheUsers(std::string message, const fs::path& copy, const std::string& source) {
    fs::path original(source);
    message = InUsersTerms(std::move(message), copy.string(), source);
    return InUsersTerms(std::move(message), (copy.parent_path() / copy.stem()).string(),
                        (original.parent_path() / original.stem()).string());
}


constexpr auto CyclePeriod = std::chrono::microseconds(1000000 / CyclesPerSecond);
// How often the files are looked at: about five times a second, so that a
// change is adopted soon after it settles.
constexpr int CheckEveryCycles = 4;
constexpr size_t MaxEvents = 200;
// The messages the page shows, newest last; older ones go.
constexpr size_t MaxMessages = 50;
// A request body is a small JSON object; anything larger is refused (413)
// before it is read.
constexpr size_t MaxBodyBytes = 64 * 1024;
// The longest recording, in cycles: a minute.
constexpr int MaxRecordedCycles = 60 * CyclesPerSecond;

std::string ReplyNumber(double value) {
    if (!std::isfinite(value)) return "null";
    std::ostringstream out;
    out.precision(12);
    out << value;
    return out.str();
}

}  // namespace

namespace {

// What a build changes of a module: the module file and each of its bitmap
// files, by name, time and size.
struct FileStamp {
    std::string path;
    fs::file_time_type time{};
    uintmax_t size = 0;
    fs::file_type type = fs::file_type::not_found;  // a file that became a folder or a pipe has changed
    bool operator==(const FileStamp&) const = default;
};
using FilesStamp = std::vector<FileStamp>;

// A change seen and not yet adopted: files a build or an editor may still
// be writing.
struct Settling {
    FilesStamp stamp;
    std::chrono::steady_clock::time_point since;
};

// Whether the files, now `stamp`, have stayed so for `settle` since a check
// first saw them so: a save is adopted once, whole.
bool Settled(std::optional<Settling>& pending, const FilesStamp& stamp, std::chrono::milliseconds settle) {
    auto now = std::chrono::steady_clock::now();
    if (!pending || pending->stamp != stamp) {
        pending = Settling{stamp, now};
        return false;
    }
    if (now - pending->since < settle) return false;
    pending.reset();
    return true;
}

// A file's name, time and size; nothing when it cannot be seen.
std::optional<FileStamp> StampOfFile(const std::string& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) return std::nullopt;
    FileStamp one{path, fs::last_write_time(path, error), 0, status.type()};
    if (error) return std::nullopt;
    if (status.type() == fs::file_type::regular) one.size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return one;
}

// Empty when the module file cannot be seen (a build that is replacing it).
FilesStamp StampOf(const std::string& module) {
    FilesStamp stamp;
    std::vector<std::string> files{module};
    for (std::string& bitmap : BitmapFilesBeside(module)) files.push_back(std::move(bitmap));
    for (const std::string& file : files) {
        auto one = StampOfFile(file);
        if (!one) return {};
        stamp.push_back(std::move(*one));
    }
    return stamp;
}

}  // namespace

struct Viewer::Slot {
    std::string source;
    PanelPlacement* placement = nullptr;  // on a panel, the line that placed it
    FilesStamp stamp;
    Gauge* gauge = nullptr;
    std::unique_ptr<Renderer> renderer;
    fs::path copy;  // the private copy the gauge runs from, in a folder of its own
    std::string error;
    int loads = 0;
    // A change seen, not yet loaded.
    std::optional<Settling> pending;
};

Viewer::Viewer(const std::vector<std::string>& modules) {
    // The radio's power bus, as the other gauges of a panel would set it up.
    bus_ = std::make_unique<PowerBus>();
    bus_->Set(1, 1, 4321);
    host_.variables().Set(tokens::Token5, 2);  // swaps allowed, radio on at start
    PrepareAll(modules);
    for (const std::string& module : modules) AddSlot(module, nullptr);
    ForgetPrepared();
}

Viewer::Viewer(std::unique_ptr<PanelLayout> layout) : Viewer(std::vector<std::string>{}) {
    layout_ = std::move(layout);
    picture_ = std::make_unique<PanelPicture>(*layout_);
    // A gauge that cannot be shown is a placeholder; the rest of the panel
    // works, and the page lists every problem.
    std::vector<std::string> modules;
    for (const PanelPlacement& placement : layout_->gauges)
        if (placement.placeholder.empty()) modules.push_back(placement.module_path);
    PrepareAll(modules);
    for (PanelPlacement& placement : layout_->gauges) AddSlot(placement.module_path, &placement);
    ForgetPrepared();
    layout_->problems = InLineOrder(std::move(layout_->problems));
    picture_->PixelSize(1.0);
}

void Viewer::AddSlot(const std::string& module, PanelPlacement* placement) {
    auto slot = std::make_unique<Slot>();
    slot->source = module.empty() ? "" : fs::absolute(module).string();
    slot->placement = placement;
    if (placement && !placement->placeholder.empty()) {
        slots_.push_back(std::move(slot));
        return;
    }
    // The viewer runs private copies, which the system would load apart:
    // one gauge of a module file is refused a second time, whatever the
    // file is called, as every other verb refuses it. (Another gauge of the
    // same module runs from a copy of its own.)
    for (const auto& other : slots_) {
        std::error_code error;
        bool same_gauge = !placement || !other->placement ||
                          SameName(other->placement->line.name, placement->line.name);
        if (same_gauge && fs::equivalent(other->source, slot->source, error)) {
            std::string why = "module " + module + " is " + other->source + ", loaded already; its gauge runs once";
            if (!placement) throw LoadError(why);
            placement->placeholder = "load failed";
            slot->error = AtLine(layout_->path, placement->line.line) + why;
            slots_.push_back(std::move(slot));
            return;
        }
    }
    // Its problem is listed with the panel's, not said as a failed reload.
    size_t said = messages_.size();
    Load(*slot);
    if (!slot->gauge) {
        if (!placement) throw LoadError(slot->error);
        messages_.resize(said);
    }
    slots_.push_back(std::move(slot));
}

std::vector<PanelMember> Viewer::Members() const {
    std::vector<PanelMember> members;
    for (const auto& slot : slots_) members.push_back({slot->gauge, slot->renderer.get()});
    return members;
}

Canvas Viewer::Whole() {
    if (picture_) return picture_->Draw(Members(), 1.0);
    std::vector<Canvas> pictures;
    for (auto& slot : slots_) pictures.push_back(slot->renderer->Render(*slot->gauge));
    return SideBySide(pictures);
}

void Viewer::StopRecording(const std::string& why) {
#if defined(PANELHOST_GIF)
    if (!recording_) return;
    try {
        std::vector<uint8_t> gif = recording_->EncodeGif();
        recorded_gif_.assign(gif.begin(), gif.end());
        Say("recorded " + std::to_string(recording_->frames()) + " frames" + why +
                            ": the GIF is ready to download");
    } catch (const std::exception& failure) {
        Say(std::string("the recording could not be made: ") + failure.what());
    }
    recording_.reset();
#else
    (void)why;
#endif
}

Viewer::~Viewer() {
    Stop();
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
        slot->renderer.reset();
        if (slot->gauge) host_.Unload(*slot->gauge);
    }
}

// A module's new copy, checked and ready to take the running one's place,
// or why it cannot.
struct Viewer::Fresh {
    FilesStamp stamp;
    fs::path copy;
    std::optional<CheckedModule> module;
    std::string error;
    std::string said;  // the message for the page
};

// The module is loaded from a private copy, so that a build can overwrite
// the file while the viewer runs; its bitmap files come along, and nothing
// else of the folder it lies in. The copy is checked as every module is,
// which takes up to the trial's time limit: this touches nothing the page
// reads, so it runs outside the lock.
Viewer::Fresh Viewer::Prepare(const Slot& slot) {
    auto prepared = prepared_.find(slot.source);
    if (prepared == prepared_.end() || !prepared->second) return Prepare(slot.source);
    Fresh fresh = std::move(*prepared->second);
    prepared_.erase(prepared);
    return fresh;
}

void Viewer::PrepareAll(const std::vector<std::string>& modules) {
    std::vector<std::string> sources;
    for (const std::string& module : modules) {
        std::string source = module.empty() ? "" : fs::absolute(module).string();
        if (!source.empty() && !prepared_.count(source)) {
            prepared_[source] = nullptr;
            sources.push_back(source);
        }
    }
    std::vector<std::unique_ptr<Fresh>> fresh(sources.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < sources.size();) {
            try {
                fresh[i] = std::make_unique<Fresh>(Prepare(sources[i]));
            } catch (const std::exception&) {
                // Prepared again, and its error told, when its slot is added.
            }
        }
    };
    size_t workers = std::min<size_t>(sources.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < sources.size(); ++i) prepared_[sources[i]] = std::move(fresh[i]);
}

void Viewer::ForgetPrepared() {
    // A prepared module no slot took (refused as loaded already): its copy goes.
    for (auto& [source, fresh] : prepared_) {
        std::error_code ignored;
        if (fresh && !fresh->copy.empty()) fs::remove_all(fresh->copy.parent_path(), ignored);
    }
    prepared_.clear();
}

Viewer::Fresh Viewer::Prepare(const std::string& module_path) {
    Fresh fresh;
    std::error_code error;
    fs::path source(module_path);
    fresh.stamp = StampOf(module_path);
    fs::path folder = fs::path(private_folder_.path()) / std::to_string(++copies_);
    fresh.copy = folder / source.filename();
    fs::create_directory(folder, error);
    if (!error) fs::copy_file(source, fresh.copy, error);
    if (!error) {
        for (const std::string& bitmap : BitmapFilesBeside(module_path)) {
            fs::path target = folder / source.stem() / fs::path(bitmap).filename();
            fs::create_directories(target.parent_path(), error);
            if (!error) fs::copy_file(bitmap, target, error);
            if (error) break;
        }
    }
    try {
        if (error) throw std::runtime_error("cannot copy " + module_path + ": " + error.message());
        fresh.module = CheckedModule::Check(fresh.copy.string());
    } catch (const std::exception& failure) {
        fresh.error = AsTheUsers(failure.what(), fresh.copy, module_path);
        fresh.said = error ? fresh.error
                           : "could not load the new " + source.filename().string() + ", the old one runs on: " + fresh.error;
        fs::remove_all(folder, error);
    }
    return fresh;
}

void Viewer::Load(Slot& slot) {
    Install(slot, Prepare(slot));
}

void Viewer::Install(Slot& slot, Fresh fresh) {
    std::error_code error;
    std::string name = fs::path(slot.source).filename().string();
    slot.stamp = fresh.stamp;
    Gauge* gauge = nullptr;
    if (fresh.module) {
        try {
            gauge = slot.placement ? &LoadPlacedGauge(host_, *layout_, *slot.placement, &*fresh.module)
                                   : &host_.Load(*fresh.module);
        } catch (const PlacementError& failure) {
            // The panel's own checks name their line already.
            slot.error = failure.what();
            Say(std::string("could not start the new ") + name + ", the old one runs on: " + failure.what());
            if (!slot.gauge) slot.placement->placeholder = failure.reason;
            fs::remove_all(fresh.copy.parent_path(), error);
            return;
        } catch (const std::exception& failure) {
            fresh.error = AsTheUsers(failure.what(), fresh.copy, slot.source);
            fresh.said = "could not load the new " + name + ", the old one runs on: " + fresh.error;
        }
    }
    if (!gauge) {
        slot.error = Located(slot, fresh.error);
        Say(fresh.said);
        if (!slot.gauge && slot.placement) slot.placement->placeholder = "load failed";
        fs::remove_all(fresh.copy.parent_path(), error);
        return;
    }
    // The new gauge replaces the old one only once it has started and
    // drawn a frame; until then, and when it cannot, the old one runs on.
    auto renderer = std::make_unique<Renderer>(gauge->library());
    try {
        if (slot.placement) CheckPlacedGauge(*layout_, *slot.placement, {gauge, renderer.get()});
        gauge->Start();
        gauge->Cycle();
        renderer->Render(*gauge);
    } catch (const std::exception& failure) {
        renderer.reset();
        host_.Unload(*gauge);
        // The panel's own checks name their line already.
        std::string what = AsTheUsers(failure.what(), fresh.copy, slot.source);
        slot.error = dynamic_cast<const PanelError*>(&failure) ? what : Located(slot, what);
        Say("could not start the new " + name + ", the old one runs on: " + what);
        if (!slot.gauge && slot.placement) {
            auto* placed = dynamic_cast<const PlacementError*>(&failure);
            slot.placement->placeholder = placed ? placed->reason : "load failed";
        }
        fs::remove_all(fresh.copy.parent_path(), error);
        return;
    }
    if (slot.gauge) {
        slot.renderer.reset();
        host_.Unload(*slot.gauge);
        // The old copy is no longer loaded: it goes.
        fs::remove_all(slot.copy.parent_path(), error);
    }
    slot.copy = fresh.copy;
    slot.gauge = gauge;
    slot.renderer = std::move(renderer);
    slot.error.clear();
    if (slot.placement) slot.placement->placeholder.clear();
    if (++slot.loads > 1) Say("reloaded " + name);
}

std::string Viewer::Located(const Slot& slot, const std::string& why) const {
    return slot.placement ? AtLine(layout_->path, slot.placement->line.line) + why : why;
}

// The panel file being watched: how to lay it out again, what it and its
// background were when last read, and the moves made on the page.
struct Viewer::PanelWatch {
    PanelSetup setup;
    PanelFile file;  // as read, the file a save must still find on disk
    FilesStamp stamp;
    std::optional<Settling> pending;
    // The file's text with the moves not yet saved, parsed; none while
    // there are none.
    std::optional<PanelFile> edited;
    std::map<int, std::string> moved;  // line number: the line as it will be saved
    bool changed_under_moves = false;
};

namespace {

FilesStamp PanelStamp(const PanelLayout& layout) {
    FilesStamp stamp;
    std::vector<std::string> files{layout.path};
    // Read as text, not as an input of the run (the check repeats).
    std::string text;
    try {
        text = ReadInputText(layout.path, PanelFileBound);
    } catch (const InputFileError&) {
        // Stamped below as it is: what it became is a change to adopt.
    }
    PanelFile file = ParsePanelText(text, layout.path);
    if (const PanelWindowSection* window = file.Window(layout.window))
        if (!window->background.empty()) {
            fs::path folder = fs::path(layout.path).parent_path();
            if (auto found = FindNoCase(folder.empty() ? "." : folder.string(), window->background))
                files.push_back(*found);
        }
    // A file that cannot be seen stamps as such, so that its return is a change.
    for (const std::string& path : files) stamp.push_back(StampOfFile(path).value_or(FileStamp{path}));
    return stamp;
}

// Every problem of a layout that failed, one after another.
std::string ProblemsOf(const PanelError& error) {
    if (error.problems.empty()) return error.what();
    std::string all;
    for (const PanelProblem& problem : error.problems) all += (all.empty() ? "" : "\n") + problem.text;
    return all;
}

}  // namespace

void Viewer::WatchPanelFile(PanelFile file, const PanelSetup& setup) {
    std::lock_guard lock(mutex_);
    if (!layout_) return;
    panel_watch_ = std::make_unique<PanelWatch>();
    panel_watch_->setup = setup;
    panel_watch_->file = std::move(file);
    panel_watch_->stamp = PanelStamp(*layout_);
}

void Viewer::DrawScreenWith(const std::string& program, int width, int height) {
    std::lock_guard lock(mutex_);
    screen_.program = program;
    screen_.width = width;
    screen_.height = height;
}

void Viewer::CheckPanelFile() {
    std::string path;
    int window = 0;
    {
        std::lock_guard lock(mutex_);
        if (!panel_watch_ || !layout_) return;
        FilesStamp stamp = PanelStamp(*layout_);
        if (stamp == panel_watch_->stamp) {
            panel_watch_->pending.reset();
            return;
        }
        // An editor may still be writing it.
        if (!Settled(panel_watch_->pending, stamp, settle_)) return;
        panel_watch_->stamp = std::move(stamp);
        path = layout_->path;
        window = layout_->window;
        // Moves not yet saved are not lost to a change made elsewhere: they
        // stay on the page, and saving them would undo that change, so it
        // is refused until they are discarded.
        if (panel_watch_->edited) {
            panel_watch_->changed_under_moves = true;
            Say(path + " changed on disk; the moves not saved stay on the page, and Save is refused so that "
                       "the change is not lost: Discard shows the file as it is now");
            return;
        }
    }
    // Read and laid out apart from the lock: only files are read.
    PanelFile file = ReadPanelFile(path);
    std::unique_ptr<PanelLayout> fresh;
    try {
        fresh = std::make_unique<PanelLayout>(LayOutPanel(file, window, panel_watch_->setup));
    } catch (const PanelError& error) {
        std::lock_guard lock(mutex_);
        Say(path + " changed, and cannot be shown; the last good picture stays (its problems are listed)");
        unshown_ = error.problems.empty() ? std::vector<PanelProblem>{{0, error.what()}} : error.problems;
        return;
    }
    std::lock_guard lock(mutex_);
    Adopt(std::move(file), std::move(fresh));
    Say("read " + path + " again");
}

void Viewer::Adopt(PanelFile file, std::unique_ptr<PanelLayout> fresh) {
    // The gauges of modules still placed run on, in their new places; the
    // others go, and new ones are loaded.
    std::vector<std::unique_ptr<Slot>> old = std::move(slots_);
    slots_.clear();
    auto previous = std::move(layout_);
    layout_ = std::move(fresh);
    for (PanelPlacement& placement : layout_->gauges) {
        std::string source = placement.module_path.empty() ? "" : fs::absolute(placement.module_path).string();
        auto kept = std::find_if(old.begin(), old.end(), [&](const auto& slot) {
            return slot && slot->gauge && !source.empty() && slot->source == source;
        });
        if (kept == old.end()) {
            AddSlot(placement.module_path, &placement);
            continue;
        }
        std::unique_ptr<Slot> slot = std::move(*kept);
        slot->placement = &placement;
        try {
            CheckPlacedGauge(*layout_, placement, {slot->gauge, slot->renderer.get()});
        } catch (const PanelError& error) {
            auto* placed = dynamic_cast<const PlacementError*>(&error);
            placement.placeholder = placed ? placed->reason : "load failed";
            slot->error = error.what();
            slot->renderer.reset();
            host_.Unload(*slot->gauge);
            slot->gauge = nullptr;
        }
        slots_.push_back(std::move(slot));
    }
    for (auto& slot : old)
        if (slot && slot->gauge) {
            slot->renderer.reset();
            host_.Unload(*slot->gauge);
            std::error_code ignored;
            fs::remove_all(slot->copy.parent_path(), ignored);
        }
    picture_ = std::make_unique<PanelPicture>(*layout_);
    layout_->problems = InLineOrder(std::move(layout_->problems));
    unshown_.reset();
    ++reads_;
    if (panel_watch_) {
        panel_watch_->file = std::move(file);
        panel_watch_->edited.reset();
        panel_watch_->moved.clear();
        panel_watch_->changed_under_moves = false;
    }
}

void Viewer::CheckForRebuilds() {
    CheckPanelFile();
    // One check at a time (the cycle thread's, or a caller's).
    std::lock_guard checking(checking_);
    std::vector<Slot*> due;
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_) {
            FilesStamp stamp = StampOf(slot->source);
            if (stamp.empty() || stamp == slot->stamp) {
                slot->pending.reset();
                continue;
            }
            // A build may still be writing the files: they are loaded once
            // they have stayed the same for the settle time.
            if (!Settled(slot->pending, stamp, settle_)) continue;
            due.push_back(slot.get());
        }
    }
    for (Slot* slot : due) {
        Fresh fresh = Prepare(*slot);
        std::lock_guard lock(mutex_);
        Install(*slot, std::move(fresh));
    }
}

void Viewer::Run() {
    auto next = std::chrono::steady_clock::now();
    int ticks = 0;
    while (running_) {
        // Nothing a gauge, a file or a recording does may end this thread:
        // the page would freeze on its last picture with no word why.
        try {
            std::lock_guard lock(mutex_);
            for (auto& slot : slots_) {
                if (!slot->gauge || slot->gauge->state() != GaugeState::Running) continue;
                try {
                    slot->gauge->Cycle();
                } catch (const GaugeFault& fault) {
                    // The gauge has ended; its last picture stays, with why.
                    slot->error = Located(*slot, fault.what());
                    Say(fault.what());
                }
            }
            LearnVariables();
            host_.ClearCalls();
#if defined(PANELHOST_GIF)
            if (recording_) {
                try {
                    recording_->Add(Whole());
                } catch (const std::exception& failure) {
                    Say(std::string("recording stopped: ") + failure.what());
                    recording_.reset();
                }
                if (recording_ && recording_->frames() >= MaxRecordedCycles) StopRecording(" (a minute, the longest)");
            }
#endif
        } catch (const std::exception& failure) {
            std::lock_guard lock(mutex_);
            Say(std::string("a cycle failed: ") + failure.what());
        }
        try {
            if (++ticks % CheckEveryCycles == 0 && watching_) CheckForRebuilds();
        } catch (const std::exception& failure) {
            std::lock_guard lock(mutex_);
            Say(std::string("looking for changed files failed: ") + failure.what());
        }
        next += CyclePeriod;
        std::this_thread::sleep_until(next);
    }
}

int Viewer::Start(int port) {
    server_ = std::make_unique<httplib::Server>();
    // The port is ours alone: without SO_REUSEPORT, which the library sets
    // by default, a second viewer on the same port fails instead of quietly
    // sharing the requests with the first.
    server_->set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A slow or idle client may not hold a worker for long, and there are
    // workers enough that a few such clients cannot starve the page.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_->set_read_timeout(2, 0);
    server_->set_keep_alive_timeout(2);
    Routes();
    int bound = port ? (server_->bind_to_port("127.0.0.1", port) ? port : -1) : server_->bind_to_any_port("127.0.0.1");
    if (bound < 0)
        throw std::runtime_error(port ? "cannot listen on 127.0.0.1:" + std::to_string(port) +
                                            ": the port is in use (--port 0 takes any free port)"
                                      : "cannot listen on any port of 127.0.0.1");
    port_ = bound;
    running_ = true;
    cycles_ = std::thread([this] { Run(); });
    listener_ = std::thread([this] {
        // Requests' own errors are answered by the library; anything else
        // ends the listening, said, not the process.
        try {
            server_->listen_after_bind();
        } catch (const std::exception& failure) {
            std::lock_guard lock(mutex_);
            Say(std::string("the page's server stopped: ") + failure.what());
        }
    });
    // A stop before the listener runs would find nothing to stop, and the
    // listener would then wait for connections for ever.
    for (int waited = 0; !server_->is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void Viewer::Stop() {
    if (!running_.exchange(false)) return;
    server_->stop();
    if (listener_.joinable()) listener_.join();
    if (cycles_.joinable()) cycles_.join();
}

void Viewer::Wait() {
    if (listener_.joinable()) listener_.join();
}

nlohmann::json Viewer::State() {
    using nlohmann::json;
    json gauges = json::array();
    LearnVariables();
    const std::set<uint32_t>& tokens = tokens_read_;
    const char* states[] = {"loaded", "installed", "running", "killed"};
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = *slots_[i];
        if (!slot.gauge) {
            // A placeholder: what its line names, and why it is not shown.
            gauges.push_back({{"index", i},
                              {"name", slot.placement->line.module + "!" + slot.placement->line.name},
                              {"module", slot.placement->line.module},
                              {"state", "placeholder"},
                              {"placeholder", slot.placement->placeholder},
                              {"loads", slot.loads},
                              {"error", slot.error},
                              {"texts", json::object()}});
            continue;
        }
        Gauge& gauge = *slot.gauge;
        const auto& root = slot.renderer->PictureFor(gauge.root()->image_id);
        json texts = json::object();
        for (ElementHeader* element : ElementsInOrder(gauge.root()))
            if (element->kind == StringKind) texts[ElementName(gauge, element)] = gauge.Text(element);
        gauges.push_back({{"index", i},
                          {"name", gauge.name()},
                          {"module", fs::path(slot.source).filename().string()},
                          {"state", states[static_cast<int>(gauge.state())]},
                          {"width", root.width},
                          {"height", root.height},
                          {"loads", slot.loads},
                          {"error", slot.error},
                          {"texts", texts}});
    }
    json variables = json::array();
    for (uint32_t token : tokens) {
        double value = host_.variables().Get(token);
        variables.push_back({{"name", TokenLabel(token)}, {"token", token},
                             {"value", std::isfinite(value) ? json(value) : json(nullptr)}});
    }
    json events = json::array();
    for (auto e = events_.rbegin(); e != events_.rend(); ++e)
        events.push_back({{"event", e->event.event}, {"label", EventLabel(e->event.event)}, {"value", e->event.value},
                          {"changed", e->changed}});
    json messages = json::array();
    for (auto m = messages_.rbegin(); m != messages_.rend(); ++m) messages.push_back(*m);
    json problems = json::array();
    for (const PanelProblem& problem : CurrentProblems())
        problems.push_back({{"window", problem.window < 0 ? json(nullptr) : json(problem.window)},
                            {"line", problem.line},
                            {"text", problem.text}});
    json panel = layout_ ? PanelState() : json(nullptr);
#if defined(PANELHOST_GIF)
    json recording = {{"available", true}, {"active", bool(recording_)}, {"frames", recording_ ? recording_->frames() : 0},
                      {"ready", !recorded_gif_.empty()}};
#else
    json recording = {{"available", false}};
#endif
    return {{"gauges", gauges},
            {"panel", panel},
            {"recording", recording},
            {"variables", variables},
            {"bus", {bus_->Field(0), bus_->Field(1), bus_->Field(3)}},
            {"events", events},
            {"problems", problems},
            {"messages", messages}};
}

std::vector<PanelProblem> Viewer::CurrentProblems() const {
    if (!layout_) return {};
    if (unshown_) return *unshown_;
    std::vector<PanelProblem> all = layout_->problems;
    for (const auto& slot : slots_)
        if (slot->placement && !slot->error.empty())
            all.push_back({slot->placement->line.line, slot->error, layout_->window});
    return InLineOrder(std::move(all));
}

std::vector<PanelProblem> Viewer::Problems() {
    std::lock_guard lock(mutex_);
    return CurrentProblems();
}

void Viewer::Say(std::string message) {
    messages_.push_back(std::move(message));
    if (messages_.size() > MaxMessages) messages_.erase(messages_.begin(), messages_.end() - MaxMessages);
}

void Viewer::LearnVariables() {
    // Learned from the gauges themselves, as `panelhost vars` does: any
    // gauge's variables get controls, by no name of ours.
    for (auto& slot : slots_)
        if (slot->gauge)
            for (const VariableUse& use : VariablesUsed(*slot->gauge, host_.calls())) tokens_read_.insert(use.token);
}

namespace {

using nlohmann::json;

// A bad request, answered with 400 and its reason.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request the viewer's state refuses (a save of a file changed on disk),
// answered with 409 and its reason.
struct Conflict : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Texts from a module or the system (names, loader errors) need not be
// UTF-8: what is not is replaced, never an answer lost.
void Answer(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// The largest index a query names: no panel has more gauges or windows.
constexpr int64_t MaxQueryIndex = 999999999;

// A whole number from the text of a query parameter.
long QueryIndex(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) throw BadRequest(std::string("'") + name + "' is missing");
    WholeNumber whole = ParseWhole(request.get_param_value(name), 0, MaxQueryIndex);
    if (!whole) throw BadRequest(std::string("'") + name + "' is not a whole number");
    return long(whole.value);
}

double QueryNumber(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) throw BadRequest(std::string("'") + name + "' is missing");
    std::optional<double> value = ParseNumber(request.get_param_value(name));
    if (!value || !std::isfinite(*value)) throw BadRequest(std::string("'") + name + "' is not a number");
    return *value;
}

json Body(const httplib::Request& request) {
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw BadRequest("the body is not a JSON object");
    return body;
}

double BodyNumber(const json& body, const char* name) {
    if (!body.contains(name)) throw BadRequest(std::string("'") + name + "' is missing");
    const json& value = body[name];
    if (!value.is_number() || !std::isfinite(value.get<double>()))
        throw BadRequest(std::string("'") + name + "' is not a number");
    return value.get<double>();
}

// A number that is a whole 32-bit value, such as a bus field.
int32_t BodyInt32(const json& body, const char* name) {
    double value = BodyNumber(body, name);
    if (WholeFault(value, INT32_MIN, INT32_MAX) != NumberFault::None)
        throw BadRequest(std::string("'") + name + "' is not a whole 32-bit number");
    return static_cast<int32_t>(value);
}

// A place in whole design units, written as an integer: a file saved by
// the page never holds "35.5" or "1e-05".
int BodyDesignUnits(const json& body, const char* name) {
    BodyNumber(body, name);
    const json& value = body[name];
    if (!value.is_number_integer() || value.get<double>() < -MaxPanelPixels || value.get<double>() > MaxPanelPixels)
        throw BadRequest(std::string("'") + name + "' takes a whole number of design units from " +
                         std::to_string(-MaxPanelPixels) + " to " + std::to_string(MaxPanelPixels) + ", not " +
                         value.dump());
    return value.get<int>();
}

std::string BodyText(const json& body, const char* name, const std::string& fallback = "") {
    if (!body.contains(name)) {
        if (!fallback.empty()) return fallback;
        throw BadRequest(std::string("'") + name + "' is missing");
    }
    if (!body[name].is_string()) throw BadRequest(std::string("'") + name + "' is not a text");
    return body[name].get<std::string>();
}

}  // namespace

Viewer::Slot& Viewer::SlotAt(double index) {
    if (index != std::floor(index) || index < 0 || index >= static_cast<double>(slots_.size()))
        throw BadRequest("'gauge' names no gauge: " + ReplyNumber(index));
    Slot& slot = *slots_[static_cast<size_t>(index)];
    if (!slot.gauge)
        throw BadRequest("gauge " + std::to_string(static_cast<long long>(index)) + " is a placeholder (" +
                         slot.placement->placeholder + ")");
    return slot;
}

// Only the viewer's own page may use it: a request that names another host
// (a page of another site reached through DNS rebinding) is refused, and a
// change of state must come from the viewer's own origin, as JSON, which a
// foreign page cannot send without the browser asking first.
bool Viewer::Refused(const httplib::Request& request, httplib::Response& response) const {
    std::string port = std::to_string(port_);
    // Two of a header that says who may ask leave the answer to whichever
    // a check reads first.
    for (const char* header : {"Host", "Origin"})
        if (request.get_header_value_count(header) > 1) {
            Answer(response, 400, {{"error", std::string("a request names one ") + header + ", not two"}});
            return true;
        }
    // A body comes with its length, so that the limit is known before it
    // is read: a chunked one could run on without end.
    if (request.has_header("Transfer-Encoding")) {
        Answer(response, 411, {{"error", "a request body is sent with its Content-Length, at most " +
                                             std::to_string(MaxBodyBytes / 1024) + " KiB"}});
        return true;
    }
    std::string host = request.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
        Answer(response, 403, {{"error", "requests must name this viewer, 127.0.0.1:" + port + " or localhost:" + port}});
        return true;
    }
    if (request.method == "GET" || request.method == "HEAD") return false;
    if (request.has_header("Origin")) {
        std::string origin = request.get_header_value("Origin");
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
            Answer(response, 403, {{"error", "changes come only from the viewer's own page"}});
            return true;
        }
    }
    std::string type = request.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0) {
        Answer(response, 415, {{"error", "changes are sent as application/json"}});
        return true;
    }
    return false;
}

// Every handler answers a bad parameter with 400 and its reason, and
// anything else that goes wrong with 500 and what it was: never an empty
// answer. Runs the work under the lock; false when it failed.
bool Viewer::Guarded(httplib::Response& response, const std::function<void()>& work) {
    std::lock_guard lock(mutex_);
    try {
        work();
        return true;
    } catch (const BadRequest& bad) {
        Answer(response, 400, {{"error", bad.what()}});
    } catch (const Conflict& conflict) {
        Answer(response, 409, {{"error", conflict.what()}});
    } catch (const std::exception& failure) {
        Answer(response, 500, {{"error", failure.what()}});
    }
    return false;
}

Viewer::Handler Viewer::Handle(const Handler& work) {
    return [this, work](const httplib::Request& request, httplib::Response& response) {
        Guarded(response, [&] { work(request, response); });
    };
}

void Viewer::Routes() {
    httplib::Server& server = *server_;
    // A path the viewer does not serve is answered in JSON too.
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty()) return;
        Answer(response, response.status,
               {{"error", response.status == 404   ? "no such page: " + request.path
                          : response.status == 413 ? "request body over " + std::to_string(MaxBodyBytes / 1024) + " KiB"
                          : response.status == 414 ? std::string("request line too long")
                                                   : "bad request (HTTP " + std::to_string(response.status) + ")"}});
    });
    server.set_payload_max_length(MaxBodyBytes);
    // No other site may show the page in a frame of its own (and so trick
    // a click onto it).
    server.set_default_headers({{"X-Frame-Options", "DENY"},
                                {"Content-Security-Policy", "frame-ancestors 'none'"}});
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return Refused(request, response) ? httplib::Server::HandlerResponse::Handled
                                          : httplib::Server::HandlerResponse::Unhandled;
    });
    auto guarded = [this](httplib::Response& response, const std::function<void()>& work) {
        return Guarded(response, work);
    };
    auto handle = [this](auto work) { return Handle(work); };
    // A picture is drawn under the lock and encoded after it, so that a
    // large one does not hold up the gauges' cycles and the other requests.
    auto picture = [guarded](auto draw) {
        return [guarded, draw](const httplib::Request& request, httplib::Response& response) {
            Canvas canvas;
            if (!guarded(response, [&] { canvas = draw(request, response); })) return;
            auto png = EncodePng(canvas);
            response.set_content(std::string(png.begin(), png.end()), "image/png");
        };
    };
    // Runs an action on the host and logs the events it sent, with the
    // variables they changed.
    auto act = [this](const std::function<void()>& action) {
        auto before = host_.variables().All();
        action();
        auto after = host_.variables().All();
        std::string changed;
        for (const auto& [token, value] : after) {
            auto old = before.find(token);
            if (old == before.end() || old->second != value)
                changed += (changed.empty() ? "" : " ") + TokenLabel(token) + "=" + ReplyNumber(value);
        }
        for (const KeyEvent& event : host_.events()) events_.push_back({event, changed});
        if (events_.size() > MaxEvents) events_.erase(events_.begin(), events_.end() - MaxEvents);
        LearnVariables();
        host_.ClearLogs();
    };

    for (const PageFile& file : PageFiles())
        server.Get(file.path, [file](const httplib::Request&, httplib::Response& response) {
            response.set_content(file.content, file.type);
        });
    server.Get("/api/state", handle([this](const httplib::Request&, httplib::Response& response) {
                   Answer(response, 200, State());
               }));
    PanelRoutes();
    server.Get("/api/gauge.png", picture([this](const httplib::Request& request, httplib::Response&) {
                   Slot& slot = SlotAt(double(QueryIndex(request, "gauge")));
                   RenderOptions options{.show_areas = request.has_param("areas") &&
                                                       request.get_param_value("areas") == "1"};
                   return slot.renderer->Render(*slot.gauge, options);
               }));
    server.Get("/api/snapshot.png", picture([this](const httplib::Request&, httplib::Response& response) {
                   response.set_header("Content-Disposition", "attachment; filename=\"panel.png\"");
                   return Whole();
               }));
    server.Get("/api/panel.png", picture([this](const httplib::Request& request, httplib::Response&) {
                   if (!picture_) throw BadRequest("the viewer shows no panel");
                   double scale = request.has_param("scale") ? QueryNumber(request, "scale") : 1.0;
                   if (scale < 0.25 || scale > 4) throw BadRequest("'scale' is not from 0.25 to 4");
                   RenderOptions options{.show_areas = request.has_param("areas") &&
                                                       request.get_param_value("areas") == "1"};
                   return picture_->Draw(Members(), scale, options);
               }));
    server.Get("/api/recording.gif", handle([this](const httplib::Request&, httplib::Response& response) {
                   if (recorded_gif_.empty()) throw BadRequest("nothing has been recorded yet");
                   response.set_header("Content-Disposition", "attachment; filename=\"recording.gif\"");
                   response.set_content(recorded_gif_, "image/gif");
               }));
    server.Post("/api/record", handle([this](const httplib::Request& request, httplib::Response& response) {
                    std::string action = BodyText(Body(request), "action");
#if defined(PANELHOST_GIF)
                    if (action == "start") {
                        if (recording_) throw BadRequest("already recording");
                        recording_ = std::make_unique<Animation>();
                    } else if (action == "stop") {
                        if (!recording_) throw BadRequest("not recording");
                        StopRecording("");
                    } else {
                        throw BadRequest("no action '" + action + "' (start or stop)");
                    }
                    Answer(response, 200, json::object());
#else
                    (void)response;
                    throw BadRequest("this build cannot record");
#endif
                }));
    server.Post("/api/panel/click", handle([this, act](const httplib::Request& request, httplib::Response& response) {
                    if (!picture_) throw BadRequest("the viewer shows no panel");
                    json body = Body(request);
                    double x = BodyNumber(body, "x"), y = BodyNumber(body, "y");
                    std::string button = BodyText(body, "button", "primary");
                    if (button != "primary" && button != "secondary") throw BadRequest("no button '" + button + "'");
                    auto members = Members();
                    auto hit = picture_->At(members, x, y);
                    std::optional<int32_t> result;
                    if (hit)
                        act([&] {
                            result = members[hit->index].gauge->Click(
                                hit->x, hit->y, button == "primary" ? MouseButton::Primary : MouseButton::Secondary);
                        });
                    json answer = result ? json{{"handled", true}, {"result", *result}} : json{{"handled", false}};
                    if (hit) answer["gauge"] = hit->index;
                    Answer(response, 200, answer);
                }));
    server.Get("/api/panel/cursor", handle([this](const httplib::Request& request, httplib::Response& response) {
                   if (!picture_) throw BadRequest("the viewer shows no panel");
                   auto members = Members();
                   auto hit = picture_->At(members, QueryNumber(request, "x"), QueryNumber(request, "y"));
                   int area = hit ? members[hit->index].gauge->AreaAt(hit->x, hit->y, MouseButton::Primary) : -1;
                   json answer = {{"area", area},
                                  {"cursor", area >= 0 ? members[hit->index].gauge->mouse_list()[area].cursor : -1}};
                   if (hit) answer["gauge"] = hit->index;
                   Answer(response, 200, answer);
               }));
    server.Get("/api/cursor", handle([this](const httplib::Request& request, httplib::Response& response) {
                   Slot& slot = SlotAt(double(QueryIndex(request, "gauge")));
                   double x = QueryNumber(request, "x"), y = QueryNumber(request, "y");
                   int area = -1;
                   if (std::fabs(x) < 1e6 && std::fabs(y) < 1e6) area = slot.gauge->AreaAt(int(x), int(y), MouseButton::Primary);
                   Answer(response, 200, {{"area", area}, {"cursor", area >= 0 ? slot.gauge->mouse_list()[area].cursor : -1}});
               }));
    server.Post("/api/click", handle([this, act](const httplib::Request& request, httplib::Response& response) {
                    json body = Body(request);
                    Slot& slot = SlotAt(BodyNumber(body, "gauge"));
                    double x = BodyNumber(body, "x"), y = BodyNumber(body, "y");
                    const auto& root = slot.renderer->PictureFor(slot.gauge->root()->image_id);
                    if (x < 0 || y < 0 || x >= root.width || y >= root.height)
                        throw BadRequest("the click lies outside the gauge");
                    std::string button = BodyText(body, "button", "primary");
                    if (button != "primary" && button != "secondary") throw BadRequest("no button '" + button + "'");
                    std::optional<int32_t> result;
                    act([&] {
                        result = slot.gauge->Click(int(x), int(y),
                                                   button == "primary" ? MouseButton::Primary : MouseButton::Secondary);
                    });
                    Answer(response, 200, result ? json{{"handled", true}, {"result", *result}} : json{{"handled", false}});
                }));
    server.Post("/api/set", handle([this](const httplib::Request& request, httplib::Response& response) {
                    json body = Body(request);
                    std::string name = BodyText(body, "name");
                    uint32_t token;
                    try {
                        token = RequireToken(name);
                    } catch (const std::runtime_error& unknown) {
                        throw BadRequest(unknown.what());
                    }
                    host_.variables().Set(token, BodyNumber(body, "value"));
                    Answer(response, 200, json::object());
                }));
    server.Post("/api/bus", handle([this](const httplib::Request& request, httplib::Response& response) {
                    json body = Body(request);
                    int32_t mark = body.contains("mark") ? BodyInt32(body, "mark") : 4321;
                    bus_->Set(BodyInt32(body, "c1"), BodyInt32(body, "c2"), mark);
                    Answer(response, 200, json::object());
                }));
    server.Post("/api/kill", handle([this, act](const httplib::Request& request, httplib::Response& response) {
                    Slot& slot = SlotAt(BodyNumber(Body(request), "gauge"));
                    if (slot.gauge->state() != GaugeState::Running) throw BadRequest("the gauge is not running");
                    act([&] { slot.gauge->Kill(); });
                    Answer(response, 200, json::object());
                }));
    server.Post("/api/start", handle([this, act](const httplib::Request& request, httplib::Response& response) {
                    Slot& slot = SlotAt(BodyNumber(Body(request), "gauge"));
                    if (slot.gauge->state() == GaugeState::Running) throw BadRequest("the gauge is running");
                    act([&] { slot.gauge->Start(); });
                    Answer(response, 200, json::object());
                }));
}

Viewer::PanelWatch& Viewer::Watched() {
    if (!layout_) throw BadRequest("the viewer shows no panel");
    if (!panel_watch_) throw BadRequest("the viewer does not watch this panel's file");
    return *panel_watch_;
}

nlohmann::json Viewer::PanelState() {
    json panel = {{"path", layout_->path}, {"window", layout_->window}, {"title", layout_->title},
                  {"width", layout_->width}, {"height", layout_->height}, {"reads", reads_},
                  {"read_only", read_only_}};
    // Each gauge's box as drawn, and its line as it stands (moved or not).
    json boxes = json::array();
    auto members = Members();
    for (size_t i = 0; i < slots_.size(); ++i) {
        const PanelPlacement& placement = *slots_[i]->placement;
        PanelBox box = picture_->Box(i, members[i]);
        json entry = {{"index", i}, {"key", NumberedName("gauge", placement.line.number)},
                      {"name", placement.line.module + "!" + placement.line.name}, {"line", placement.line.line},
                      {"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height},
                      {"given_width", placement.line.width ? json(*placement.line.width) : json(nullptr)},
                      {"given_height", placement.line.height ? json(*placement.line.height) : json(nullptr)}};
        if (panel_watch_) {
            const PanelFile& file = panel_watch_->edited ? *panel_watch_->edited : panel_watch_->file;
            const PanelGaugeLine& line = placement.line;
            try {
                entry["text"] = GaugeLineText(file, layout_->window, line.number);
            } catch (const PanelError&) {
            }
        }
        boxes.push_back(entry);
    }
    panel["boxes"] = boxes;
    if (!panel_watch_) return panel;
    json windows = json::array();
    for (const PanelWindowSection& section : panel_watch_->file.windows)
        windows.push_back({{"number", section.number}, {"title", section.title}, {"visible", section.visible},
                           {"position", section.position}});
    panel["windows"] = windows;
    json moved = json::array();
    for (const auto& [line, text] : panel_watch_->moved) moved.push_back({{"line", line}, {"text", text}});
    panel["moved"] = moved;
    panel["changed_on_disk"] = panel_watch_->changed_under_moves;
    if (!screen_.program.empty()) panel["screen"] = {{"width", screen_.width}, {"height", screen_.height}};
    return panel;
}

void Viewer::PanelRoutes() {
    httplib::Server& server = *server_;
    server.Post("/api/panel/window", Handle([this](const httplib::Request& request, httplib::Response& response) {
                    PanelWatch& watch = Watched();
                    json body = Body(request);
                    double number = BodyNumber(body, "window");
                    if (number != std::floor(number) || number < 0 || number > 9999 || !watch.file.Window(int(number)))
                        throw BadRequest("the panel file has no window " + ReplyNumber(number));
                    if (watch.edited)
                        throw Conflict("the moves in [" + NumberedName("Window", layout_->window) +
                                       "] are not saved: save or discard them first");
                    std::unique_ptr<PanelLayout> fresh;
                    try {
                        fresh = std::make_unique<PanelLayout>(LayOutPanel(watch.file, int(number), watch.setup));
                    } catch (const PanelError& error) {
                        throw Conflict(ProblemsOf(error));
                    }
                    PanelFile file = watch.file;
                    Adopt(std::move(file), std::move(fresh));
                    watch.stamp = PanelStamp(*layout_);
                    watch.pending.reset();
                    Answer(response, 200, json::object());
                }));
    // A gauge moved or resized on the page: the picture shows it at once,
    // and its line is changed in the text that Save will write.
    server.Post("/api/panel/place", Handle([this](const httplib::Request& request, httplib::Response& response) {
                    PanelWatch& watch = Watched();
                    json body = Body(request);
                    double index = BodyNumber(body, "gauge");
                    if (index != std::floor(index) || index < 0 || index >= double(slots_.size()))
                        throw BadRequest("'gauge' names no gauge: " + ReplyNumber(index));
                    PanelPlacement& placement = *slots_[size_t(index)]->placement;
                    // A line the simulator would not show (its key given
                    // twice, say) is mended in the file, not moved.
                    if (!placement.line.refused.empty())
                        throw BadRequest(AtLine(layout_->path, placement.line.line) + "this line is not shown (" +
                                         placement.line.refused + "): mend it in the file first");
                    // Whole design units; a width or height not sent keeps the line's.
                    GaugePlace place{BodyDesignUnits(body, "x"), BodyDesignUnits(body, "y"), std::nullopt, std::nullopt};
                    if (body.contains("width")) place.width = BodyDesignUnits(body, "width");
                    if (body.contains("height")) place.height = BodyDesignUnits(body, "height");
                    const PanelFile& from = watch.edited ? *watch.edited : watch.file;
                    std::string text, line;
                    try {
                        text = MoveGaugeLine(from, layout_->window, placement.line.number, place);
                        line = GaugeLineText(from, layout_->window, placement.line.number, place);
                    } catch (const PanelError& error) {
                        throw BadRequest(error.what());
                    }
                    watch.edited = ParsePanelText(text, layout_->path);
                    watch.moved[placement.line.line] = line;
                    placement.line.x = place.x, placement.line.y = place.y;
                    if (place.width) placement.line.width = *place.width;
                    if (place.height) placement.line.height = *place.height;
                    picture_ = std::make_unique<PanelPicture>(*layout_);
                    Answer(response, 200, {{"text", line}});
                }));
    server.Post("/api/panel/save", Handle([this](const httplib::Request&, httplib::Response& response) {
                    PanelWatch& watch = Watched();
                    if (read_only_) throw Conflict("the viewer was started with --read-only: nothing is saved");
                    if (!watch.edited) throw BadRequest("no gauge has been moved: nothing to save");
                    std::string kept;
                    try {
                        kept = SavePanelEdit(watch.file, watch.edited->text);
                    } catch (const PanelError& error) {
                        throw Conflict(error.what());
                    }
                    size_t lines = watch.moved.size();
                    watch.file = std::move(*watch.edited);
                    watch.edited.reset();
                    watch.moved.clear();
                    watch.changed_under_moves = false;
                    watch.stamp = PanelStamp(*layout_);
                    watch.pending.reset();
                    Say("saved " + std::to_string(lines) + (lines == 1 ? " changed line" : " changed lines") + " to " +
                        layout_->path + "; " + kept);
                    Answer(response, 200, {{"saved", lines}});
                }));
    server.Post("/api/panel/discard", Handle([this](const httplib::Request&, httplib::Response& response) {
                    PanelWatch& watch = Watched();
                    PanelFile file = ReadPanelFile(layout_->path);
                    std::unique_ptr<PanelLayout> fresh;
                    try {
                        fresh = std::make_unique<PanelLayout>(LayOutPanel(file, layout_->window, watch.setup));
                    } catch (const PanelError& error) {
                        throw Conflict(ProblemsOf(error));
                    }
                    Adopt(std::move(file), std::move(fresh));
                    watch.stamp = PanelStamp(*layout_);
                    watch.pending.reset();
                    Say("read " + layout_->path + " again; the moves not saved are gone");
                    Answer(response, 200, json::object());
                }));
    // Drawn by the program in a process apart (it loads every window's
    // modules), once for each read of the file, outside the lock.
    server.Get("/api/screen.png", [this](const httplib::Request&, httplib::Response& response) {
        std::vector<std::string> arguments;
        int reads = 0;
        bool drawn = Guarded(response, [&] {
            PanelWatch& watch = Watched();
            if (screen_.program.empty()) throw BadRequest("this viewer draws no screen");
            reads = reads_;
            if (screen_.reads == reads) return;
            std::string out = private_folder_.path() + "/screen-" + std::to_string(++copies_) + ".png";
            arguments = {screen_.program, "render", "--panel", layout_->path, "--screen",
                         std::to_string(screen_.width) + "x" + std::to_string(screen_.height), "--out", out};
            if (!watch.setup.gauges_folder.empty()) {
                arguments.push_back("--gauges");
                arguments.push_back(watch.setup.gauges_folder);
            }
        });
        if (!drawn) return;
        if (!arguments.empty()) {
            const std::string& out = arguments[7];
            // Exit 1: the file has problems, which the page lists; the picture is written.
            std::optional<int> exit = RunApart(arguments, 60);
            std::ifstream in(out, std::ios::binary);
            std::string png((std::istreambuf_iterator<char>(in)), {});
            std::error_code ignored;
            fs::remove(out, ignored);
            if (!exit || *exit > 1 || png.empty()) {
                Answer(response, 500, {{"error", "the screen could not be drawn: " + screen_.program + " render --screen " +
                                                     (exit ? "ended with " + std::to_string(*exit) : "did not run to its end")}});
                return;
            }
            std::lock_guard lock(mutex_);
            screen_.reads = reads;
            screen_.png = std::move(png);
        }
        std::lock_guard lock(mutex_);
        response.set_content(screen_.png, "image/png");
    });
}

}  // namespace panel
