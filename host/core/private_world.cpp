/*
 * Keeps a run's radio state apart from the user's. On Windows the world saves the stored registry
 * value when it is made, and writes it back or deletes it when it is destroyed. Elsewhere it names
 * its own registry file and shared-memory prefix, which Variables hands to children and InWorld
 * puts in this process's environment until InWorld ends.
 */
#include "core/private_world.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#if !defined(_WIN32)
#include <unistd.h>

#include "standin_control.h"
#endif

namespace panel {

#if defined(_WIN32)

PrivateWorld::PrivateWorld(const std::string& prefix) : folder_(prefix), stored_(ReadStoredValue()) {}

PrivateWorld::~PrivateWorld() {
    // A destructor must not throw, so a failed write is dropped; if there was no stored value at
    // the start, the value is deleted again.
    try {
        if (stored_)
            StoreValue(stored_->type, stored_->bytes);
        else
            ClearStoredStandby();
    } catch (const std::exception&) {
        // The registry cannot be written now: nothing more can be done.
    }
}

std::vector<std::string> PrivateWorld::Variables() const {
    return {};
}

InWorld::InWorld(const PrivateWorld&) {}

InWorld::~InWorld() = default;

#else

PrivateWorld::PrivateWorld(const std::string& prefix) : folder_(prefix) {
    static std::atomic<int> worlds{0};
    registry_ = (std::filesystem::path(folder_.path()) / "registry").string();
    // The atomic counter keeps two worlds of one process apart: the third world made by process
    // 4242 gets the prefix panelhost_4242_2_.
    prefix_ = "panelhost_" + std::to_string(getpid()) + "_" + std::to_string(worlds++) + "_";
}

PrivateWorld::~PrivateWorld() {
    standin::RemoveRegistryFile(registry_);
    standin::RemoveSharedMemory(prefix_);
}

std::vector<std::string> PrivateWorld::Variables() const {
    return {"ORIM_REGISTRY_FILE=" + registry_, "ORIM_SHM_PREFIX=" + prefix_};
}

InWorld::InWorld(const PrivateWorld& world) {
    for (const std::string& variable : world.Variables()) {
        size_t equals = variable.find('=');
        std::string name = variable.substr(0, equals);
        const char* old = std::getenv(name.c_str());
        // The old value, or its absence, is recorded before setenv overwrites it, so the
        // destructor can restore or unset it.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name.c_str(), variable.c_str() + equals + 1, 1);
    }
}

InWorld::~InWorld() {
    for (auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
}

#endif

OwnWorldUnlessGiven::OwnWorldUnlessGiven(const std::string& prefix) {
#if !defined(_WIN32)
    if (const char* named = std::getenv("ORIM_REGISTRY_FILE"); named && *named) return;
#endif
    world_.emplace(prefix);
    // inside_ is declared after world_, so it is destroyed first and the environment is restored
    // before the world's files are removed.
    inside_.emplace(*world_);
}

}  // namespace panel
