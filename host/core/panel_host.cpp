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

namespace {
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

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

template <typename Entry>
void PanelHost::Append(std::vector<Entry>& log, Entry entry) {
    if (log.size() >= MaxLogged) log.erase(log.begin(), log.begin() + MaxLogged / 2);
    log.push_back(entry);
}

void PanelHost::Log(Service service, CallArgs args) {
    Append(calls_, ServiceCall{service, args});
}

static uintptr_t Address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

uint32_t PanelHost::QueryElements(ElementHeader* root) {
    GaugeOfRoot(root, Service::QueryElements);
    // The simulator's answer is its own business; ours is the number of
    // elements, which a module only passes on.
    auto result = static_cast<uint32_t>(ElementsInOrder(root).size());
    Log(Service::QueryElements, {Address(root), result});
    return result;
}

void PanelHost::InstallElements(ElementHeader* root, uint32_t value) {
    Gauge& gauge = GaugeOfRoot(root, Service::InstallElements);
    Log(Service::InstallElements, {Address(root), value});
    for (ElementHeader* element : ElementsInOrder(root)) {
        if (element->kind == StaticImageKind) {
            auto image = std::make_unique<HostImage>(HostImage{element->image_id, 0, element});
            As<StaticImageElement>(element)->host_image = image.get();
            gauge.images_.push_back(std::move(image));
        } else if (element->kind == StringKind) {
            auto* text = As<StringElement>(element);
            // Zeroed, so the text starts empty; it stays put until kill.
            // Guard bytes after it show a write past the end.
            auto buffer = std::make_unique<std::vector<char>>(size_t{text->max_chars} + 1 + TextGuardBytes, '\0');
            std::fill(buffer->end() - TextGuardBytes, buffer->end(), TextGuardFill);
            text->text = buffer->data();
            gauge.buffers_.push_back(std::move(buffer));
        }
    }
    RefreshElementVariables(root);
}

void PanelHost::RefreshElementVariables(ElementHeader* root) {
    for (ElementHeader* element : ElementsInOrder(root))
        for (ModuleVar* var : ElementVariables(element))
            if (var->token != 0) variables_.Fill(*var);
}

void PanelHost::InitialiseElements(ElementHeader* root) {
    GaugeOfRoot(root, Service::InitialiseElements);
    Log(Service::InitialiseElements, {Address(root)});
    RefreshElementVariables(root);
}

void PanelHost::UpdateElements(ElementHeader* root) {
    GaugeOfRoot(root, Service::UpdateElements);
    Log(Service::UpdateElements, {Address(root)});
    RefreshElementVariables(root);
}

void PanelHost::GenerateElements(ElementHeader* root, uint32_t value) {
    GaugeOfRoot(root, Service::GenerateElements);
    Log(Service::GenerateElements, {Address(root), value});
}

void PanelHost::DrawElements(ElementHeader* root) {
    GaugeOfRoot(root, Service::DrawElements);
    Log(Service::DrawElements, {Address(root)});
}

void PanelHost::KillElements(ElementHeader* root) {
    Gauge& gauge = GaugeOfRoot(root, Service::KillElements);
    Log(Service::KillElements, {Address(root)});
    // Hand the records back as the module declared them, so that a later
    // install starts from the same state as the first.
    for (ElementHeader* element : ElementsInOrder(root)) {
        if (element->kind == StaticImageKind) As<StaticImageElement>(element)->host_image = nullptr;
        if (element->kind == StringKind) As<StringElement>(element)->text = nullptr;
    }
    gauge.images_.clear();
    gauge.buffers_.clear();
}

void PanelHost::SetUpMouseList(MouseRect* list, GaugeHeader* header, void* anchor) {
    Gauge& gauge = GaugeOfHeader(header, Service::SetUpMouseList);
    Log(Service::SetUpMouseList, {Address(list), Address(header), Address(anchor)});
    gauge.mouse_list_ = list;
    // A damaged list is not used: no click is passed through it.
    gauge.mouse_list_damaged_ = !MouseListProblem(gauge.library(), list).empty();
    gauge.mouse_anchor_ = anchor;
    gauge.mouse_active_ = false;
}

void PanelHost::StartMouseList(MouseRect* list, GaugeHeader* header) {
    Gauge& gauge = GaugeOfHeader(header, Service::StartMouseList);
    Log(Service::StartMouseList, {Address(list), Address(header)});
    if (list != gauge.mouse_list_) HostFault("StartMouseList was given a list that SetUpMouseList never saw");
    gauge.mouse_active_ = true;
}

void PanelHost::EndMouseList(MouseRect* list, GaugeHeader* header) {
    Gauge& gauge = GaugeOfHeader(header, Service::EndMouseList);
    Log(Service::EndMouseList, {Address(list), Address(header)});
    if (list == gauge.mouse_list_) gauge.mouse_active_ = false;
}

void PanelHost::SendKeyEvent(uint32_t event, uint32_t value) {
    Log(Service::SendKeyEvent, {event, value});
    KeyEvent sent{event, value};
    Append(events_, sent);
    ApplyKeyEvent(sent, variables_);
}

void PanelHost::InitialiseVariable(ModuleVar* var) {
    Log(Service::InitialiseVariable, {Address(var), var->token});
    variables_.Fill(*var);
}

void PanelHost::RefreshVariable(ModuleVar* var) {
    Log(Service::RefreshVariable, {Address(var), var->token});
    variables_.Fill(*var);
}

// ---------------------------------------------------------------------------

namespace {
// A gauge's records are its module's static data: the same gauge loaded
// twice in one process would share them. (Made on first use: a module's
// trial may run before the program's own start-up.)
std::set<const GaugeHeader*>& GaugesInProcess() {
    static std::set<const GaugeHeader*> gauges;
    return gauges;
}
}  // namespace

Gauge::Gauge(PanelHost& host, std::shared_ptr<ModuleLibrary> library, GaugeHeader& header)
    : host_(host), library_(std::move(library)), header_(header) {
    const std::string& path = library_->path();
    if (GaugesInProcess().count(&header_))
        throw LoadError("gauge '" + name() + "' of module " + path +
                        " is loaded already; its records are the module's own, so it can run only once");
    if (!header_.elements || !header_.elements[0])
        throw LoadError("module " + path + ": the gauge has no root element");
    NoteModuleBitmaps(*library_);
    // The table goes in before any routine of the module can run.
    library_->import_table().services = host_.services();
    GaugesInProcess().insert(&header_);
}

Gauge::~Gauge() {
    GaugesInProcess().erase(&header_);
}

uint32_t Gauge::Query() {
    uint32_t value = 0;
    {
        ActiveHost active(host_);
        value = header().query();
    }
    host_.EndOnFault(*this);
    return value;
}

void Gauge::Install(uint32_t value) {
    if (state_ == GaugeState::Installed || state_ == GaugeState::Running)
        throw std::logic_error("gauge " + name() + " is installed already");
    {
        ActiveHost active(host_);
        header().install(value);
    }
    state_ = GaugeState::Installed;
    host_.EndOnFault(*this);
}

void Gauge::Initialise() {
    if (state_ != GaugeState::Installed) throw std::logic_error("gauge " + name() + " must be installed first");
    {
        ActiveHost active(host_);
        header().initialise();
    }
    state_ = GaugeState::Running;
    host_.EndOnFault(*this);
}

void Gauge::Cycle() {
    if (state_ != GaugeState::Running) throw std::logic_error("gauge " + name() + " is not running");
    {
        ActiveHost active(host_);
        header().update();
        RunCallbacks(root());
        header().generate(static_cast<uint32_t>(cycles_));
        header().draw();
    }
    ++cycles_;
    host_.EndOnFault(*this);
}

void Gauge::RunCallbacks(ElementHeader* root) {
    // Element variables are current from UpdateElements; each element's are
    // refreshed again just before its own callbacks, since an earlier
    // callback of the same cycle may have sent an event that changed them.
    for (ElementHeader* element : ElementsInOrder(root)) {
        for (ModuleVar* var : ElementVariables(element))
            if (var->token != 0) host_.variables_.Fill(*var);
        switch (element->kind) {
        case NeedleKind: {
            auto* needle = As<NeedleElement>(element);
            if (needle->callback) values_[&needle->source] = needle->callback(&needle->source);
            break;
        }
        case IconKind: {
            auto* icon = As<IconElement>(element);
            if (icon->callback) values_[&icon->source] = icon->callback(&icon->source);
            break;
        }
        case MovingImageKind: {
            auto* moving = As<MovingImageElement>(element);
            if (moving->callback) values_[&moving->source] = moving->callback(&moving->source);
            break;
        }
        case StringKind: {
            auto* text = As<StringElement>(element);
            double last = 0.0;
            for (int slot = 0; slot < StringSources; ++slot) {
                if (!text->source_callbacks[slot]) continue;
                last = text->source_callbacks[slot](&text->sources[slot]);
                values_[&text->sources[slot]] = last;
            }
            if (text->text_callback) values_[text] = text->text_callback(last);
            break;
        }
        default:
            break;
        }
    }
}

void Gauge::Kill() {
    if (state_ != GaugeState::Running) throw std::logic_error("gauge " + name() + " is not running");
    {
        ActiveHost active(host_);
        header().kill();
    }
    state_ = GaugeState::Killed;
    values_.clear();
    host_.EndOnFault(*this);
}

std::optional<double> Gauge::CallbackValue(const ModuleVar* var) const {
    auto found = values_.find(var);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::optional<double> Gauge::ElementValue(ElementHeader* element) const {
    switch (element->kind) {
    case NeedleKind: return CallbackValue(&As<NeedleElement>(element)->source);
    case IconKind: return CallbackValue(&As<IconElement>(element)->source);
    case MovingImageKind: return CallbackValue(&As<MovingImageElement>(element)->source);
    default: {
        auto found = values_.find(element);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    }
}

std::vector<ElementHeader*> Gauge::BrokenTexts() {
    std::vector<ElementHeader*> broken;
    if (state_ != GaugeState::Installed && state_ != GaugeState::Running) return broken;
    for (ElementHeader* element : ElementsInOrder(root())) {
        if (element->kind != StringKind) continue;
        auto* text = As<StringElement>(element);
        bool terminated = std::memchr(text->text, '\0', size_t{text->max_chars} + 1) != nullptr;
        bool guarded = true;
        for (uint32_t i = 0; i < TextGuardBytes; ++i)
            guarded &= text->text[text->max_chars + 1 + i] == TextGuardFill;
        if (!terminated || !guarded) broken.push_back(element);
    }
    return broken;
}

std::string Gauge::Text(ElementHeader* element) const {
    auto* text = As<StringElement>(element);
    if (element->kind != StringKind || !text->text) return "";
    return std::string(text->text, strnlen(text->text, text->max_chars + 1));
}

}  // namespace panel
