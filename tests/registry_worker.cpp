// Another program using the registry at the same time as others: for a
// while it stores a counter under a value of its own name and reads the
// radio's value, and counts every call that fails.
// usage: registry_worker NAME SECONDS
// prints: "NAME failures F last C" (C the last counter stored)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "windows_api.h"

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: registry_worker NAME SECONDS\n"), 2;
    const char* name = argv[1];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(std::atof(argv[2]) * 1000));
    int failures = 0;
    uint32_t counter = 0;
    while (std::chrono::steady_clock::now() < end) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ORIM", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            ++failures;
            continue;
        }
        ++counter;
        if (RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&counter), sizeof counter) !=
            ERROR_SUCCESS)
            ++failures;
        RegCloseKey(key);
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ORIM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
            ++failures;
            continue;
        }
        // The radio's value, stored before the workers start: always whole.
        uint8_t bytes[16] = {};
        DWORD size = sizeof bytes, type = 0;
        const uint8_t expected[8] = {0x80, 0x10, 0, 0, 0x25, 0x80, 0x01, 0};
        if (RegQueryValueExA(key, "QEFRQ001", nullptr, &type, bytes, &size) != ERROR_SUCCESS || size != 8 ||
            type != REG_BINARY || std::memcmp(bytes, expected, 8) != 0)
            ++failures;
        RegCloseKey(key);
    }
    std::printf("%s failures %d last %u\n", name, failures, counter);
    return 0;
}
