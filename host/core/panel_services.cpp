// The services table handed to every module: thirteen services, and a
// loud failure in every other slot, naming it; and what each service does
// on the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/element_tree.h"
#include "core/module_check.h"
#include "core/panel_host.h"

namespace panel {

namespace {

// Fills every slot this host does not serve. It names the slot and flushes stderr, so the line is
// written before abort ends the whole process.
template <int Slot>
void GAUGE_STDCALL MissingService() noexcept {
    std::fprintf(stderr, "panelhost: the module called panel service slot %d, which this host does not provide\n",
                 Slot);
    std::fflush(stderr);
    std::abort();
}

// Treats the table as an array of pointer-sized entries. Slot 3 lands at byte 3 * sizeof(void*),
// which is byte 24 on a 64-bit build.
template <int Slot>
void SetSlot(PanelServices& table) {
    void* service = reinterpret_cast<void*>(&MissingService<Slot>);
    std::memcpy(reinterpret_cast<char*>(&table) + Slot * sizeof service, &service, sizeof service);
}

// Expands to one SetSlot per index in the sequence, so every slot from 0 up to PanelServiceSlots -
// 1 gets its own stub.
template <int... Slots>
void FillMissing(PanelServices& table, std::integer_sequence<int, Slots...>) {
    (SetSlot<Slots>(table), ...);
}

// Every service body runs here, between the module's frames and the
// host's: whatever the host throws (a broken contract, an error of its
// own) is caught, noted for the gauge that runs, and the module gets a
// plain answer; the gauge ends once the module has returned.
template <typename Body>
auto Guarded(Service service, Body body) noexcept -> decltype(body()) {
    // On success the body's result goes straight back to the module. After a failure the module
    // gets a value-initialised result instead: 0 from QueryElements, nothing from the void
    // services. NoteFault keeps only the first fault noted.
    try {
        return body();
    } catch (const std::exception& failure) {
        PanelHost::NoteFault(service, failure.what());
    } catch (...) {
        PanelHost::NoteFault(service, "an unknown error");
    }
    return decltype(body())();
}

// A pointer as the call log keeps it.
uintptr_t Address(const void* pointer) {
    // CallArgs holds integers, so pointers enter the call log as their addresses.
    return reinterpret_cast<uintptr_t>(pointer);
}

}  // namespace

// The table's entries: each runs its body on the host whose gauge runs.
struct ServiceTable {
    // When no gauge runs, Active() throws HostFaultError inside the body. Guarded catches it, and
    // NoteFault, finding no active host, prints the fault to stderr; the module gets 0.
    static uint32_t GAUGE_STDCALL QueryElements(ElementHeader* root) noexcept {
        return Guarded(Service::QueryElements, [&] { return PanelHost::Active().QueryElements(root); });
    }
    static void GAUGE_STDCALL InstallElements(ElementHeader* root, uint32_t value) noexcept {
        Guarded(Service::InstallElements, [&] { PanelHost::Active().InstallElements(root, value); });
    }
    static void GAUGE_STDCALL InitialiseElements(ElementHeader* root) noexcept {
        Guarded(Service::InitialiseElements, [&] { PanelHost::Active().InitialiseElements(root); });
    }
    static void GAUGE_STDCALL UpdateElements(ElementHeader* root) noexcept {
        Guarded(Service::UpdateElements, [&] { PanelHost::Active().UpdateElements(root); });
    }
    static void GAUGE_STDCALL GenerateElements(ElementHeader* root, uint32_t value) noexcept {
        Guarded(Service::GenerateElements, [&] { PanelHost::Active().GenerateElements(root, value); });
    }
    static void GAUGE_STDCALL DrawElements(ElementHeader* root) noexcept {
        Guarded(Service::DrawElements, [&] { PanelHost::Active().DrawElements(root); });
    }
    static void GAUGE_STDCALL KillElements(ElementHeader* root) noexcept {
        Guarded(Service::KillElements, [&] { PanelHost::Active().KillElements(root); });
    }
    static void GAUGE_STDCALL SetUpMouseList(MouseRect* list, GaugeHeader* header, void* anchor) noexcept {
        Guarded(Service::SetUpMouseList, [&] { PanelHost::Active().SetUpMouseList(list, header, anchor); });
    }
    static void GAUGE_STDCALL StartMouseList(MouseRect* list, GaugeHeader* header) noexcept {
        Guarded(Service::StartMouseList, [&] { PanelHost::Active().StartMouseList(list, header); });
    }
    static void GAUGE_STDCALL EndMouseList(MouseRect* list, GaugeHeader* header) noexcept {
        Guarded(Service::EndMouseList, [&] { PanelHost::Active().EndMouseList(list, header); });
    }
    static void GAUGE_STDCALL SendKeyEvent(uint32_t event, uint32_t value) noexcept {
        Guarded(Service::SendKeyEvent, [&] { PanelHost::Active().SendKeyEvent(event, value); });
    }
    static void GAUGE_STDCALL InitialiseVariable(ModuleVar* var) noexcept {
        Guarded(Service::InitialiseVariable, [&] { PanelHost::Active().InitialiseVariable(var); });
    }
    static void GAUGE_STDCALL RefreshVariable(ModuleVar* var) noexcept {
        Guarded(Service::RefreshVariable, [&] { PanelHost::Active().RefreshVariable(var); });
    }

};

// Every enumerator has its case. The trailing return serves only a value outside the enumeration.
const char* ServiceName(Service service) {
    switch (service) {
    case Service::QueryElements: return "QueryElements";
    case Service::InstallElements: return "InstallElements";
    case Service::InitialiseElements: return "InitialiseElements";
    case Service::UpdateElements: return "UpdateElements";
    case Service::GenerateElements: return "GenerateElements";
    case Service::DrawElements: return "DrawElements";
    case Service::KillElements: return "KillElements";
    case Service::SetUpMouseList: return "SetUpMouseList";
    case Service::StartMouseList: return "StartMouseList";
    case Service::EndMouseList: return "EndMouseList";
    case Service::SendKeyEvent: return "SendKeyEvent";
    case Service::InitialiseVariable: return "InitialiseVariable";
    case Service::RefreshVariable: return "RefreshVariable";
    }
    return "an unknown service";
}

void BuildServiceTable(PanelServices& table) {
    // The stubs go in first and the thirteen assignments then overwrite their slots. In the other
    // order the stubs would replace the real services.
    FillMissing(table, std::make_integer_sequence<int, PanelServiceSlots>{});
    table.QueryElements = &ServiceTable::QueryElements;
    table.InstallElements = &ServiceTable::InstallElements;
    table.InitialiseElements = &ServiceTable::InitialiseElements;
    table.UpdateElements = &ServiceTable::UpdateElements;
    table.GenerateElements = &ServiceTable::GenerateElements;
    table.DrawElements = &ServiceTable::DrawElements;
    table.KillElements = &ServiceTable::KillElements;
    table.SetUpMouseList = &ServiceTable::SetUpMouseList;
    table.StartMouseList = &ServiceTable::StartMouseList;
    table.EndMouseList = &ServiceTable::EndMouseList;
    table.SendKeyEvent = &ServiceTable::SendKeyEvent;
    table.InitialiseVariable = &ServiceTable::InitialiseVariable;
    table.RefreshVariable = &ServiceTable::RefreshVariable;
}

// The service bodies, on the host whose gauge runs.

uint32_t PanelHost::QueryElements(ElementHeader* root) {
    // Used only as a check: GaugeOfRoot throws for a root that is no loaded gauge's. Because it
    // comes before Log, a refused call never reaches the log.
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
    // Each static image gets a HostImage that the gauge owns, with mouse_anchor 0. Its element's
    // host_image points at it until kill.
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
            // The vector is held through a unique_ptr and never resized, so the pointer handed to
            // the module stays valid until buffers_ is cleared.
            text->text = buffer->data();
            gauge.buffers_.push_back(std::move(buffer));
        }
    }
    // Runs after the records point at host memory, so variables are filled on the tree as it will
    // run.
    RefreshElementVariables(root);
}

void PanelHost::RefreshElementVariables(ElementHeader* root) {
    // Variables whose token is 0 are passed over and never filled.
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
    // The element pointers are set back to null first, then the images and buffers are freed. No
    // record is left pointing into freed memory.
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
    // A damaged list is stored all the same. StartMouseList still compares against it, and
    // mouse_list() hides it from hit tests.
    gauge.mouse_list_ = list;
    // A damaged list is not used: no click is passed through it.
    gauge.mouse_list_damaged_ = !MouseListProblem(gauge.library(), list).empty();
    gauge.mouse_anchor_ = anchor;
    // A newly set-up list takes no clicks until StartMouseList is called.
    gauge.mouse_active_ = false;
}

void PanelHost::StartMouseList(MouseRect* list, GaugeHeader* header) {
    Gauge& gauge = GaugeOfHeader(header, Service::StartMouseList);
    Log(Service::StartMouseList, {Address(list), Address(header)});
    // Throws HostFaultError, which Guarded catches. The gauge ends once the module returns, and
    // the list stays inactive.
    if (list != gauge.mouse_list_) HostFault("StartMouseList was given a list that SetUpMouseList never saw");
    gauge.mouse_active_ = true;
}

void PanelHost::EndMouseList(MouseRect* list, GaugeHeader* header) {
    Gauge& gauge = GaugeOfHeader(header, Service::EndMouseList);
    Log(Service::EndMouseList, {Address(list), Address(header)});
    // Ending any other list is ignored, so the active list stays active.
    if (list == gauge.mouse_list_) gauge.mouse_active_ = false;
}

void PanelHost::SendKeyEvent(uint32_t event, uint32_t value) {
    // A key event is tied to no gauge, so there is no root or header lookup. It is logged as a
    // call, kept in the event log and applied to the variables, in that order.
    Log(Service::SendKeyEvent, {event, value});
    KeyEvent sent{event, value};
    Append(events_, sent);
    ApplyKeyEvent(sent, variables_);
}

void PanelHost::InitialiseVariable(ModuleVar* var) {
    // The token is read for the log before Fill runs. Here the initialise service behaves just as
    // the refresh service does.
    Log(Service::InitialiseVariable, {Address(var), var->token});
    variables_.Fill(*var);
}

void PanelHost::RefreshVariable(ModuleVar* var) {
    Log(Service::RefreshVariable, {Address(var), var->token});
    variables_.Fill(*var);
}


}  // namespace panel
