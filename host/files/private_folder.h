// A folder of the host's own for a run's scratch files (the private copies
// of modules that the viewer and the area names run): made new under a name
// nobody could have made first, entered only by the user, and removed with
// everything in it when the owner lets it go.
#pragma once

#include <string>

namespace panel {

class PrivateFolder {
public:
    // Makes `prefix`-XXXXXX in the system's folder for temporary files.
    // Throws std::runtime_error saying where, when no folder can be made.
    explicit PrivateFolder(const std::string& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A message about a private copy, told in the user's terms: every mention
// of `copy` names `original`, the file the user has.
std::string InUsersTerms(std::string message, const std::string& copy, const std::string& original);

}  // namespace panel
