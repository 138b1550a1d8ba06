/*
 * Windows side of the radio's surroundings. The power bus is a named 16-byte shared mapping
 * holding four 32-bit fields. The radio's value lives under HKEY_CURRENT_USER\SOFTWARE\ORIM and is
 * read, written and deleted through the registry API.
 */
#include "core/radio_environment.h"

#include <cstring>
#include <stdexcept>

#include "windows_api.h"

namespace panel {

namespace {
constexpr const char* KeyName = "SOFTWARE\\ORIM";
constexpr const char* ValueName = "QEFRQ001";
}  // namespace

PowerBus::PowerBus() {
    // With INVALID_HANDLE_VALUE the mapping is backed by the paging file; if a mapping of this
    // name already exists, it is opened instead of created.
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, PowerBusName);
    if (!mapping_) throw std::runtime_error("cannot open the power bus \"" + std::string(PowerBusName) + "\"");
    view_ = static_cast<volatile int32_t*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
    if (!view_) {
        // A constructor that throws never reaches its destructor, so the mapping is closed here.
        CloseHandle(mapping_);
        throw std::runtime_error("cannot map the power bus \"" + std::string(PowerBusName) + "\"");
    }
}

PowerBus::~PowerBus() {
    UnmapViewOfFile(const_cast<int32_t*>(view_));
    CloseHandle(mapping_);
}

void PowerBus::Set(int32_t condition1, int32_t condition2, int32_t init_mark) {
    view_[0] = condition1;
    view_[1] = condition2;
    view_[3] = init_mark;
}

// view_ is volatile, so each read sees what another process last wrote; index must lie in 0 to 3,
// the mapping's four fields.
int32_t PowerBus::Field(int index) const {
    return view_[index];
}

std::optional<StoredValue> ReadStoredValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    StoredValue value{};
    DWORD type = 0, size = 0;
    std::optional<StoredValue> result;
    // The first query passes no buffer and only learns the type and size; the second fills the
    // bytes and may shrink size, hence the second resize.
    if (RegQueryValueExA(key, ValueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        value.type = type;
        value.bytes.resize(size);
        if (RegQueryValueExA(key, ValueName, nullptr, nullptr, value.bytes.data(), &size) == ERROR_SUCCESS) {
            value.bytes.resize(size);
            result = value;
        }
    }
    // Any failed query leaves result empty; the key is closed on every path that opened it.
    RegCloseKey(key);
    return result;
}

void StoreValue(uint32_t type, const std::vector<uint8_t>& bytes) {
    HKEY key = nullptr;
    // Creates the key when it is missing, so a store works even where the key was never made.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open HKEY_CURRENT_USER\\SOFTWARE\\ORIM");
    LSTATUS status = RegSetValueExA(key, ValueName, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot store the radio's value");
}

void ClearStoredStandby() {
    HKEY key = nullptr;
    // With no key there is nothing to remove; a missing value makes RegDeleteValueA fail, and that
    // result is ignored.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyName, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, ValueName);
    RegCloseKey(key);
}

void StoreStandby(uint32_t nav, uint32_t com) {
    std::vector<uint8_t> bytes(8);
    // Copied in host byte order: on a little-endian machine, nav 0x1130 gives 30 11 00 00,
    // followed by com's four bytes.
    std::memcpy(bytes.data(), &nav, 4);
    std::memcpy(bytes.data() + 4, &com, 4);
    StoreValue(REG_BINARY, bytes);
}

}  // namespace panel
