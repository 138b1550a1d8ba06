// A run's own world: the radio keeps its standby frequencies in the
// registry and reads its power bus from shared memory, and a run that is
// not the user's flying (a trial, the learning of area names, a scenario)
// must leave the user's stored frequencies and a running panel's bus as
// they were.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/radio_environment.h"

namespace panel {

class PrivateWorld {
public:
    // The Linux build: a registry file in `folder` and shared-memory names
    // of the world's own, both removed with it. Windows: the user's stored
    // value is put back as it was when the world ends.
    explicit PrivateWorld(const std::string& folder);
    ~PrivateWorld();
    PrivateWorld(const PrivateWorld&) = delete;
    PrivateWorld& operator=(const PrivateWorld&) = delete;

    // How a child process is put in it: NAME=VALUE for its environment.
    std::vector<std::string> Variables() const;

private:
#if defined(_WIN32)
    std::optional<StoredValue> stored_;
#else
    std::string registry_, prefix_;
#endif
};

// Puts this process in a world for as long as it lives, then back where it
// was. (Linux: through the environment, which the stand-in reads at each
// call; no other thread may read or change the environment meanwhile.)
class InWorld {
public:
    explicit InWorld(const PrivateWorld& world);
    ~InWorld();
    InWorld(const InWorld&) = delete;
    InWorld& operator=(const InWorld&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace panel
