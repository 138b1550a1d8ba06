// The panel host: loads gauge modules, serves their panel services, keeps
// the variables, runs cycles and passes clicks on, as the simulator does.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/key_events.h"
#include "core/module_loader.h"
#include "core/variables.h"
#include "gauge_records.h"

namespace panel {

class PanelHost;

// The arguments of one service call (three at the most), kept without
// allocating: the log sees every call of every cycle.
class CallArgs {
public:
    CallArgs(std::initializer_list<uintptr_t> args) {
        for (uintptr_t arg : args)
            if (count_ < values_.size()) values_[count_++] = arg;
    }
    size_t size() const { return count_; }
    uintptr_t operator[](size_t index) const { return values_[index]; }

private:
    std::array<uintptr_t, 3> values_{};
    size_t count_ = 0;
};

// The services a module may call, as the table lists them.
enum class Service {
    QueryElements,
    InstallElements,
    InitialiseElements,
    UpdateElements,
    GenerateElements,
    DrawElements,
    KillElements,
    SetUpMouseList,
    StartMouseList,
    EndMouseList,
    SendKeyEvent,
    InitialiseVariable,
    RefreshVariable,
};
// "QueryElements": the service's name, as messages and listings give it.
const char* ServiceName(Service service);

// One call a module made into the services table.
struct ServiceCall {
    Service service;
    CallArgs args;
};

enum class MouseButton { Primary, Secondary };

// The record a static image's host_image points at. The module hands
// &record + 4 back to SetUpMouseList; the host checks it got that.
struct HostImage {
    uint32_t image_id;
    uint32_t mouse_anchor;
    ElementHeader* element;
};

enum class GaugeState { Loaded, Installed, Running, Killed };

// The simulator runs every gauge's cycle this many times a second.
constexpr int CyclesPerSecond = 18;

// One area of a gauge's mouse list and its index in list order, the number
// the hit test, the outlines and the scenarios' 'click area N' all use.
struct MouseAreaEntry {
    int index;
    const MouseRect* rect;
};

constexpr uint32_t TextGuardBytes = 8;
constexpr char TextGuardFill = static_cast<char>(0xA5);

class Gauge {
public:
    // One of the gauges of a loaded module; the module's other gauges
    // share its library.
    Gauge(PanelHost& host, std::shared_ptr<ModuleLibrary> library, GaugeHeader& header);
    ~Gauge();
    Gauge(const Gauge&) = delete;
    Gauge& operator=(const Gauge&) = delete;

    ModuleLibrary& library() { return *library_; }
    GaugeHeader& header() { return header_; }
    ElementHeader* root() { return header().elements[0]; }
    std::string name() { return header().name ? header().name : ""; }
    GaugeState state() const { return state_; }

    // The gauge routines, each with the host's own bookkeeping around it.
    uint32_t Query();
    void Install(uint32_t value = 0);
    void Initialise();
    void Start() { Install(); Initialise(); }
    // Update, every element callback in drawing order, generate, draw.
    void Cycle();
    void Kill();

    // Passes a click at gauge pixel (x, y) to the first area of the active
    // mouse list that holds the point and takes that button. Returns the
    // handler's result, or nothing when no handler was reached.
    std::optional<int32_t> Click(int x, int y, MouseButton button);
    // The index (in list order) of the area a click would reach, or -1.
    int AreaAt(int x, int y, MouseButton button) const;

    // The last result of the callback that was given this variable.
    std::optional<double> CallbackValue(const ModuleVar* var) const;
    std::optional<double> ElementValue(ElementHeader* element) const;
    // The contents of a text element's host buffer ("" before install).
    std::string Text(ElementHeader* element) const;
    // Text elements whose buffer lacks its NUL within max_chars + 1 bytes,
    // or whose guard bytes after the buffer were written.
    std::vector<ElementHeader*> BrokenTexts();

    // The mouse list the gauge handed over, unless it points outside the
    // module (then none).
    MouseRect* mouse_list() const { return mouse_list_damaged_ ? nullptr : mouse_list_; }
    // The list's areas in list order, group markers left out (none without
    // a list). A list that never ends is read no further than 4096 entries.
    std::vector<MouseAreaEntry> MouseAreas() const;
    bool mouse_active() const { return mouse_active_; }
    void* mouse_anchor() const { return mouse_anchor_; }
    int cycles() const { return cycles_; }

private:
    friend class PanelHost;
    void RunCallbacks(ElementHeader* element);

    PanelHost& host_;
    std::shared_ptr<ModuleLibrary> library_;
    GaugeHeader& header_;
    GaugeState state_ = GaugeState::Loaded;
    int cycles_ = 0;

    std::vector<std::unique_ptr<HostImage>> images_;
    std::vector<std::unique_ptr<std::vector<char>>> buffers_;
    MouseRect* mouse_list_ = nullptr;
    bool mouse_list_damaged_ = false;
    void* mouse_anchor_ = nullptr;
    bool mouse_active_ = false;
    std::map<const void*, double> values_;
};

class PanelHost {
public:
    PanelHost();
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // Loads a module's gauge of that name (matched whatever its case; its
    // first gauge when none is named) and writes the services table into
    // the module's ImportTable before anything else runs. A module open
    // here already is not loaded again: its gauges share it. Throws
    // LoadError, NoSuchGauge when the module holds no such gauge.
    Gauge& Load(const std::string& path, const std::string& gauge = "");
    // The same for a module checked already (apart, say, from a lock).
    Gauge& Load(const CheckedModule& module, const std::string& gauge = "");
    void Unload(Gauge& gauge);
    const std::vector<std::unique_ptr<Gauge>>& gauges() const { return gauges_; }

    VariableStore& variables() { return variables_; }
    // The key events sent and the service calls made since the logs were
    // last cleared (the latest 65,536 of each at most).
    const std::vector<KeyEvent>& events() const { return events_; }
    const std::vector<ServiceCall>& calls() const { return calls_; }
    void ClearLogs() { events_.clear(); calls_.clear(); }
    void ClearCalls() { calls_.clear(); }
    PanelServices* services() { return &services_; }

    // The host whose gauge is running right now; services go to it.
    static PanelHost& Active();
    // Notes a fault met by `service` while a module called it, for the
    // gauge running on the active host; the first of a call counts.
    static void NoteFault(Service service, const std::string& what) noexcept;

private:
    friend class Gauge;
    friend class ActiveHost;
    // The table's entries, the only callers of the service bodies.
    friend struct ServiceTable;

    // Service bodies, called through the table while a gauge of this host
    // runs.
    uint32_t QueryElements(ElementHeader* root);
    void InstallElements(ElementHeader* root, uint32_t value);
    void InitialiseElements(ElementHeader* root);
    void UpdateElements(ElementHeader* root);
    void GenerateElements(ElementHeader* root, uint32_t value);
    void DrawElements(ElementHeader* root);
    void KillElements(ElementHeader* root);
    void SetUpMouseList(MouseRect* list, GaugeHeader* header, void* anchor);
    void StartMouseList(MouseRect* list, GaugeHeader* header);
    void EndMouseList(MouseRect* list, GaugeHeader* header);
    void SendKeyEvent(uint32_t event, uint32_t value);
    void InitialiseVariable(ModuleVar* var);
    void RefreshVariable(ModuleVar* var);

    Gauge& Add(std::shared_ptr<ModuleLibrary> library, const std::string& gauge);
    // The library of a gauge loaded here from that path, if any.
    std::shared_ptr<ModuleLibrary> OpenHere(const std::string& path) const;
    Gauge& GaugeOfRoot(ElementHeader* root, Service service);
    // Ends `gauge` with the fault noted while it ran, if any.
    void EndOnFault(Gauge& gauge);
    Gauge& GaugeOfHeader(GaugeHeader* header, Service service);
    void Log(Service service, CallArgs args);
    void RefreshElementVariables(ElementHeader* root);

    // The logs keep the latest entries only, so that a host that runs for
    // millions of cycles keeps its memory flat.
    static constexpr size_t MaxLogged = 65536;
    template <typename Entry>
    static void Append(std::vector<Entry>& log, Entry entry) {
        if (log.size() >= MaxLogged) log.erase(log.begin(), log.begin() + MaxLogged / 2);
        log.push_back(entry);
    }

    PanelServices services_{};
    VariableStore variables_;
    std::vector<KeyEvent> events_;
    std::vector<ServiceCall> calls_;
    std::vector<std::unique_ptr<Gauge>> gauges_;
    std::optional<std::string> fault_;
};

// Marks a host active for the duration of a call into a module.
class ActiveHost {
public:
    explicit ActiveHost(PanelHost& host);
    ~ActiveHost();

private:
    PanelHost* previous_;
};

// A broken contract between module and host, or an error of the host's own
// while a module called it. Thrown only within a service's body: the
// service catches it (nothing may be unwound through a module's frames),
// returns to the module, and the gauge ends with it once the module has
// returned to the host.
class HostFaultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
[[noreturn]] void HostFault(const std::string& message);

// Thrown by a gauge's routine, cycle or click that met a host fault: the
// gauge has ended (it is no longer running), the host runs on.
class GaugeFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace panel
