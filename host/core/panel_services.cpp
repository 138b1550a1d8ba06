// The services table handed to every module: thirteen services, and a
// loud failure in every other slot, naming it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/panel_host.h"

namespace panel {

namespace {

template <int Slot>
void GAUGE_STDCALL MissingService() noexcept {
    std::fprintf(stderr, "panelhost: the module called panel service slot %d, which this host does not provide\n",
                 Slot);
    std::fflush(stderr);
    std::abort();
}

template <int Slot>
void SetSlot(PanelServices& table) {
    void* service = reinterpret_cast<void*>(&MissingService<Slot>);
    std::memcpy(reinterpret_cast<char*>(&table) + Slot * sizeof service, &service, sizeof service);
}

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
    try {
        return body();
    } catch (const std::exception& failure) {
        PanelHost::NoteFault(service, failure.what());
    } catch (...) {
        PanelHost::NoteFault(service, "an unknown error");
    }
    return decltype(body())();
}

}  // namespace

// The table's entries: each runs its body on the host whose gauge runs.
struct ServiceTable {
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

}  // namespace panel
