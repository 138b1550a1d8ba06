// A gauge of a loaded module: its routines, cycles and clicks, run on the
// host that loaded it.
#include "core/panel_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/element_tree.h"
#include "core/floating_point.h"
#include "core/module_check.h"
#include "core/module_resources.h"

namespace panel {

namespace {
// A gauge's records are its module's static data: the same gauge loaded
// twice in one process would share them. (Made on first use: a module's
// trial may run before the program's own start-up.)
std::set<const GaugeHeader*>& GaugesInProcess() {
    static std::set<const GaugeHeader*> gauges;
    return gauges;
}
}  // namespace

// Throws LoadError and records nothing when a live Gauge already holds this header or the gauge
// has no root element; otherwise it notes the module's bitmaps, hands the module the host's
// services table and records the header.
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
    // Recorded last: a constructor that throws runs no destructor, so a header recorded before a
    // later check failed would stay marked as loaded.
    GaugesInProcess().insert(&header_);
}

Gauge::~Gauge() {
    GaugesInProcess().erase(&header_);
}

uint32_t Gauge::Query() {
    uint32_t value = 0;
    {
        // The routine runs while the ActiveHost guard is alive, and the guard's scope closes
        // before EndOnFault looks at the gauge; each entry point below keeps the same pattern.
        ActiveHost active(host_);
        value = header().query();
    }
    host_.EndOnFault(*this);
    return value;
}

void Gauge::Install(uint32_t value) {
    // A new or killed gauge may be installed; the order then is Install, Initialise, any number of
    // Cycle calls, and Kill.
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
        // generate gets the number of cycles finished before this one: 0 on the first cycle, 1 on
        // the second.
        header().generate(static_cast<uint32_t>(cycles_));
        header().draw();
    }
    ++cycles_;
    host_.EndOnFault(*this);
}

// Stores each callback's result in values_, keyed by the variable the callback was given, or by
// the element itself for a string's text callback, which is how ElementValue finds them.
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
            // The text callback gets the result of the highest-numbered slot that has a callback,
            // or 0.0 when no slot has one; with callbacks in slots 0 and 2 it gets slot 2's value.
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
    // Clearing the values makes CallbackValue and ElementValue answer nullopt until callbacks run
    // again.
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
    // String elements, whose text callback's value is keyed by the element; kinds that store no
    // value, such as static images, come back nullopt.
    default: {
        auto found = values_.find(element);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    }
}

std::vector<ElementHeader*> Gauge::BrokenTexts() {
    std::vector<ElementHeader*> broken;
    // Before Install or after Kill the text buffers are not checked and no element is reported.
    if (state_ != GaugeState::Installed && state_ != GaugeState::Running) return broken;
    for (ElementHeader* element : ElementsInOrder(root())) {
        if (element->kind != StringKind) continue;
        auto* text = As<StringElement>(element);
        // The NUL must lie within max_chars + 1 bytes, followed by TextGuardBytes of
        // TextGuardFill; with max_chars 8 the NUL must be in text[0..8] and the guard starts at
        // text[9].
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
    // strnlen caps the copy at max_chars + 1 bytes, so an unterminated buffer gives those bytes
    // and no more.
    return std::string(text->text, strnlen(text->text, text->max_chars + 1));
}

}  // namespace panel
