// The standby frequencies in the registry: HKEY_CURRENT_USER, key
// "SOFTWARE\ORIM", value "QEFRQ001", eight bytes of REG_BINARY.
#include <cstdlib>

#include "radio.h"
#include "windows_api.h"

StandbyFrequencies* Standby = nullptr;

namespace {

constexpr const char* SettingsKeyName = "SOFTWARE\\ORIM";
constexpr const char* SettingsValueName = "QEFRQ001";
constexpr const char* ErrorCaption = "ORIM Gauge Error";

// The key the last create or open returned; null after a failed one.
HKEY SettingsKey = nullptr;

// The block goes when the library itself goes: a destructor function,
// which the loader calls from the library's own table at unload, rather
// than an exit handler registered with the runtime, which would outlive a
// library whose unloading went wrong.
__attribute__((destructor)) void ReleaseAtUnload() {
    ReleaseStandbyFrequencies();
}

void ShowError(const char* text) {
    MessageBoxA(nullptr, text, ErrorCaption, MB_OK);
}

HKEY CreateSettingsKey() {
    SettingsKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKeyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &SettingsKey, nullptr) != ERROR_SUCCESS) {
        SettingsKey = nullptr;
        ShowError("Open Registry Create");
    }
    return SettingsKey;
}

HKEY OpenSettingsKey() {
    SettingsKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyName, 0, KEY_SET_VALUE, &SettingsKey) != ERROR_SUCCESS) {
        SettingsKey = nullptr;
        ShowError("Open Registry Write");
    }
    return SettingsKey;
}

void CloseSettingsKey() {
    if (SettingsKey) RegCloseKey(SettingsKey);
    SettingsKey = nullptr;
}

// The block comes from the C heap, which the module shares with no one;
// were the heap ever out of 8 bytes, a block of the module's own serves.
StandbyFrequencies FallbackBlock;

constexpr StandbyFrequencies Defaults = {.navStandby = DefaultNavStandby, .comStandby = DefaultComStandby};

// Set by a kill whose save failed: those frequencies exist nowhere else.
bool UnsavedAtKill = false;

// The stored value into `into`. Only a value of exactly the record's size
// and type is taken: anything else would have the radio read or write past
// a smaller block.
bool ReadSettingsValue(HKEY key, const char* name, StandbyFrequencies& into) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type != REG_BINARY || size != sizeof(StandbyFrequencies)) return false;
    StandbyFrequencies stored = Defaults;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &size) != ERROR_SUCCESS)
        return false;
    into = stored;
    return true;
}

bool WriteSettingsValue(HKEY key, const char* name, const void* data, DWORD size) {
    return RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace

// One block for the life of the module: made at the first initialise and
// refilled at every later one, so that a registry that cannot be reached
// leaves the user's frequencies on the display rather than the defaults.
void LoadStandbyFrequencies() {
    if (!Standby) {
        Standby = static_cast<StandbyFrequencies*>(std::malloc(sizeof(StandbyFrequencies)));
        if (!Standby) Standby = &FallbackBlock;
        *Standby = Defaults;
    }
    if (HKEY key = CreateSettingsKey()) {
        // No stored value (or a damaged one): the defaults, unless the radio
        // still holds frequencies that the last kill could not save.
        if (!ReadSettingsValue(key, SettingsValueName, *Standby) && !UnsavedAtKill) *Standby = Defaults;
    }
    CloseSettingsKey();
}

void SaveStandbyFrequenciesAtKill() {
    UnsavedAtKill = !SaveStandbyFrequencies();
}

void ReleaseStandbyFrequencies() {
    if (Standby != &FallbackBlock) std::free(Standby);
    Standby = nullptr;
}

bool SaveStandbyFrequencies() {
    bool written = false;
    if (HKEY key = OpenSettingsKey()) written = WriteSettingsValue(key, SettingsValueName, Standby, sizeof *Standby);
    CloseSettingsKey();
    return written;
}
