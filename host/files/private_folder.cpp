/*
 * Creates a new folder under the system's folder for temporary files and, when the PrivateFolder
 * is destroyed, removes that folder and everything in it. InUsersTerms rewrites a message so that
 * it names the user's file instead of the private copy.
 */
#include "files/private_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#if defined(_WIN32)
#include <random>
#else
#include <stdlib.h>
#endif

namespace fs = std::filesystem;

namespace panel {

PrivateFolder::PrivateFolder(const std::string& prefix) {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) throw std::runtime_error("cannot make a private folder: no folder for temporary files (" + error.message() + ")");
#if defined(_WIN32)
    // Windows has no mkdtemp: a name drawn at random, made only if new.
    std::random_device random;
    // At most 100 random names are tried. create_directory returns false for a name that already
    // exists, so a folder made by anyone else is never taken over.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        fs::path candidate = temporary / (prefix + "-" + std::to_string(random()));
        if (fs::create_directory(candidate, error)) path_ = candidate.string();
    }
    if (path_.empty())
        throw std::runtime_error("cannot make a private folder in " + temporary.string() + ": " + error.message());
#else
    std::string pattern = (temporary / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place and creates the folder with access for its owner only.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a private folder in " + temporary.string() + ": " + std::strerror(errno));
    path_ = pattern;
#endif
}

PrivateFolder::~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string InUsersTerms(std::string message, const std::string& copy, const std::string& original) {
    if (copy.empty()) return message;
    // The search resumes past the inserted original, so a replacement is never matched again.
    for (size_t at = message.find(copy); at != std::string::npos; at = message.find(copy, at + original.size()))
        message.replace(at, copy.size(), original);
    return message;
}

}  // namespace panel
