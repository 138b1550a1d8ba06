#include "core/panel_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/element_tree.h"
#include "core/floating_point.h"
#include "core/module_check.h"
#include "core/module_resources.h"
#include "files/name_text.h"
#include "files/output_file.h"

#if !defined(_WIN32)
#include "standin_control.h"
#endif

namespace panel {

void BuildServiceTable(PanelServices& table);

namespace {
// Per thread: two viewers in one process run their gauges on their own
// threads, and one's return from a callback must not end the other's call.
thread_local PanelHost* active_host = nullptr;
}

[[noreturn]] void HostFault(const std::string& message) {
    throw HostFaultError(message);
}

void PanelHost::NoteFault(Service service, const std::string& what) noexcept {
    try {
        std::string fault = std::string("a host fault in ") + ServiceName(service) + ": " + what;
        if (!active_host) {
            // No gauge to end: the call is refused, and said.
            std::fprintf(stderr, "panelhost: %s\n", fault.c_str());
            return;
        }
        if (!active_host->fault_) active_host->fault_ = std::move(fault);
    } catch (...) {
        // Out of memory for the message: the module goes on; nothing more
        // can be said.
    }
}

void PanelHost::EndOnFault(Gauge& gauge) {
    if (!fault_) return;
    std::string fault = std::move(*fault_);
    fault_.reset();
    // The module's state is in doubt: none of its routines runs again, not
    // even its kill.
    gauge.state_ = GaugeState::Killed;
    throw GaugeFault("gauge " + gauge.name() + " stopped: " + fault);
}

ActiveHost::ActiveHost(PanelHost& host) : previous_(active_host) {
    active_host = &host;
    UseSimulatorFloatingPoint();
}

ActiveHost::~ActiveHost() {
    active_host = previous_;
}

PanelHost& PanelHost::Active() {
    if (!active_host) HostFault("a panel service was called while no gauge was running");
    return *active_host;
}

PanelHost::PanelHost() {
    BuildServiceTable(services_);
#if !defined(_WIN32)
    // The Linux stand-in keeps the radio's registry in a file, which the
    // radio reads and writes: no output of ours may take its place.
    std::string registry = standin::RegistryFile();
    NoteInput(registry);
    NoteInput(registry + ".lock");
#endif
}

PanelHost::~PanelHost() {
    // Gauges still running are killed the way the simulator closes a panel.
    while (!gauges_.empty()) {
        try {
            Unload(*gauges_.back());
        } catch (const GaugeFault&) {
            // Gone all the same; a host going away has no one to tell.
        }
    }
}

Gauge& PanelHost::Load(const std::string& path, const std::string& gauge) {
    // A module open here already was checked when it was opened.
    if (auto library = OpenHere(path)) return Add(std::move(library), gauge);
    return Load(CheckedModule::Check(path), gauge);
}

Gauge& PanelHost::Load(const CheckedModule& module, const std::string& gauge) {
    std::shared_ptr<ModuleLibrary> library = OpenHere(module.path());
    if (!library) library = std::make_shared<ModuleLibrary>(module);
    return Add(std::move(library), gauge);
}

std::shared_ptr<ModuleLibrary> PanelHost::OpenHere(const std::string& path) const {
    for (const auto& gauge : gauges_)
        if (gauge->library_->path() == path) return gauge->library_;
    return nullptr;
}

Gauge& PanelHost::Add(std::shared_ptr<ModuleLibrary> library, const std::string& name) {
    std::vector<GaugeHeader*> headers = library->gauges();
    GaugeHeader* header = headers.front();
    if (!name.empty()) {
        // Gauge names, like file names on Windows, are matched without
        // regard to case.
        auto found = std::find_if(headers.begin(), headers.end(),
                                  [&](GaugeHeader* h) { return h->name && SameName(h->name, name); });
        if (found == headers.end()) {
            std::vector<std::string> names;
            std::string listed;
            for (GaugeHeader* h : headers) {
                names.push_back(h->name ? h->name : "");
                listed += (listed.empty() ? "'" : ", '") + names.back() + "'";
            }
            throw NoSuchGauge("module " + library->path() + " has no gauge named '" + name + "' (" +
                                  (names.size() == 1 ? "its gauge is " : "its gauges are ") + listed + ")",
                              std::move(names));
        }
        header = *found;
    }
    gauges_.push_back(std::make_unique<Gauge>(*this, std::move(library), *header));
    return *gauges_.back();
}

void PanelHost::Unload(Gauge& gauge) {
    auto found = std::find_if(gauges_.begin(), gauges_.end(), [&](auto& g) { return g.get() == &gauge; });
    if (found == gauges_.end()) return;
    // Kill is only for a gauge that was initialised; one that was only
    // installed (to read its records) is simply let go.
    // A gauge that meets a fault in its kill is let go all the same, and
    // the fault told afterwards.
    std::optional<GaugeFault> fault;
    if (gauge.state() == GaugeState::Running) {
        try {
            gauge.Kill();
        } catch (const GaugeFault& met) {
            fault = met;
        }
    }
    gauges_.erase(found);
    if (fault) throw *fault;
}

Gauge& PanelHost::GaugeOfRoot(ElementHeader* root, Service service) {
    for (auto& gauge : gauges_)
        if (gauge->root() == root) return *gauge;
    HostFault(std::string(ServiceName(service)) + " was given an element that is no loaded gauge's root");
}

Gauge& PanelHost::GaugeOfHeader(GaugeHeader* header, Service service) {
    for (auto& gauge : gauges_)
        if (&gauge->header() == header) return *gauge;
    HostFault(std::string(ServiceName(service)) + " was given a header that is no loaded gauge's");
}

void PanelHost::Log(Service service, CallArgs args) {
    Append(calls_, ServiceCall{service, args});
}

}  // namespace panel
