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
#include "files/private_folder.h"

namespace panel {

class PrivateWorld {
public:
    // Makes a folder of its own, `prefix`-XXXXXX, for the world and for
    // whatever else the run keeps apart (the copies it runs). The Linux
    // build: a registry file in it and shared-memory names of the world's
    // own, both removed with it. Windows: the user's stored value is put
    // back as it was when the world ends. Throws std::runtime_error when
    // no folder can be made.
    explicit PrivateWorld(const std::string& prefix);
    ~PrivateWorld();
    PrivateWorld(const PrivateWorld&) = delete;
    PrivateWorld& operator=(const PrivateWorld&) = delete;

    const std::string& folder() const { return folder_.path(); }
    // How a child process is put in it: NAME=VALUE for its environment.
    std::vector<std::string> Variables() const;

private:
    PrivateFolder folder_;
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

// A world of the process's own, entered for as long as this lives, unless
// the process was given one: in the Linux build, ORIM_REGISTRY_FILE names
// the registry file a run shares with whoever started it.
class OwnWorldUnlessGiven {
public:
    explicit OwnWorldUnlessGiven(const std::string& prefix);

private:
    std::optional<PrivateWorld> world_;
    std::optional<InWorld> inside_;
};

}  // namespace panel
