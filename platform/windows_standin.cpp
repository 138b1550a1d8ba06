// The native Linux build's stand-in for the Windows registry, file mapping
// and message box. Every call goes through one table row, so a test can make
// any of them fail on demand; the registry lives in a small text file and
// named shared memory is POSIX shared memory, so two processes share a
// block exactly as two Windows processes would.
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "standin_control.h"

struct StandinKey {
    std::string path;
    REGSAM access;
};

namespace standin {

namespace {

struct CallRow {
    const char* name;
    int fail_remaining;  // -1: always
    int count;
};

CallRow calls[] = {
    {"RegCreateKeyExA", 0, 0},    {"RegOpenKeyExA", 0, 0},      {"RegQueryValueExA", 0, 0},
    {"RegSetValueExA", 0, 0},     {"RegCloseKey", 0, 0},        {"CreateFileMappingA", 0, 0},
    {"MapViewOfFile", 0, 0},      {"UnmapViewOfFile", 0, 0},    {"MessageBoxA", 0, 0},
};
static_assert(sizeof calls / sizeof calls[0] == static_cast<size_t>(Call::Count));

thread_local DWORD last_error = 0;
std::vector<MessageBoxRecord> message_boxes;
std::set<StandinKey*> open_keys;

struct Mapping {
    int fd;
    size_t size;
    std::string name;  // empty for an unnamed mapping
};
std::set<Mapping*> open_mappings;
std::map<const void*, size_t> views;

// A Windows mapping object goes away with the last handle to it, and a
// process's handles are closed when it ends, however it ends. POSIX shared
// memory outlives its processes, so every handle holds a shared lock on
// the object, which the system lets go with the process: an object that
// nobody holds when it is opened starts afresh, as a new Windows object
// would, and one that nobody holds when a process ends is removed.
std::set<std::string> opened_names;

bool NobodyHolds(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void CloseAtExit() {
    for (StandinKey* key : open_keys) delete key;
    open_keys.clear();
    for (Mapping* mapping : open_mappings) {
        close(mapping->fd);
        delete mapping;
    }
    open_mappings.clear();
    for (const std::string& name : opened_names) {
        int fd = shm_open(name.c_str(), O_RDWR, 0600);
        if (fd < 0) continue;
        if (NobodyHolds(fd)) shm_unlink(name.c_str());
        close(fd);
    }
}

// Counts the call and tells whether it is to fail now.
bool Failing(Call call) {
    CallRow& row = calls[static_cast<int>(call)];
    ++row.count;
    if (row.fail_remaining == 0) return false;
    if (row.fail_remaining > 0) --row.fail_remaining;
    return true;
}

// --- the registry file -----------------------------------------------------

struct StoredValue {
    DWORD type;
    std::vector<BYTE> data;
};

struct Registry {
    std::set<std::string> keys;  // lower-case paths below HKEY_CURRENT_USER
    std::map<std::string, std::string> key_names;  // lower-case -> as created
    std::map<std::pair<std::string, std::string>, StoredValue> values;  // (key, lower-case name)
    std::map<std::pair<std::string, std::string>, std::string> value_names;
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Hex(const std::vector<BYTE>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool FromHex(const std::string& text, std::vector<BYTE>& data) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long byte = std::strtol(pair, &end, 16);
        if (*end) return false;
        data.push_back(static_cast<BYTE>(byte));
    }
    return true;
}

// The file: a first line "orim-registry<TAB>1", then lines
// "key<TAB>PATH" and "value<TAB>PATH<TAB>NAME<TAB>TYPE<TAB>HEX". Files written
// before the first line existed are recognised by their lines alone.
constexpr const char* RegistryMagic = "orim-registry\t1";

bool OurLine(const std::string& line) {
    return line.empty() || line == RegistryMagic || line.rfind("key\t", 0) == 0 || line.rfind("value\t", 0) == 0;
}

// Tells the user once per process why the registry cannot be used; the
// calls themselves answer ERROR_ACCESS_DENIED, as a registry would that
// the user may not write.
void Refuse(const std::string& why) {
    static std::set<std::string> told;
    if (told.insert(why).second) std::fprintf(stderr, "registry stand-in: %s\n", why.c_str());
}

// Where the registry really lives: the configured path, or the file a link
// there leads to (written through, the link kept). Empty when refused.
std::string RegistryTarget() {
    std::string path = RegistryFile();
    for (int links = 0; links < 16; ++links) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) return path;  // not there yet: it will be made
        if (!S_ISLNK(status.st_mode)) {
            if (S_ISREG(status.st_mode)) return path;
            Refuse(path + " is not a regular file; the registry is not used");
            return "";
        }
        char target[4096];
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) break;
        target[length] = '\0';
        std::string next = target;
        auto slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    Refuse(RegistryFile() + " leads through too many links; the registry is not used");
    return "";
}

std::string LockFileOf(const std::string& registry) {
    return registry + ".lock";
}

// Serialises every read-modify-write of the file among processes: a lock
// file beside it, locked shared to read and exclusively to change.
class RegistryLock {
public:
    RegistryLock(const std::string& target, bool exclusive) {
        MakeFolders(target);
        fd_ = open(LockFileOf(target).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    }
    ~RegistryLock() {
        if (fd_ >= 0) close(fd_);  // and with it the lock
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    static void MakeFolders(const std::string& path) {
        // Make the folders on the way, as the registry always exists.
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0700);
    }

private:
    int fd_ = -1;
};

// Reads the registry. Nothing when the file is not one of ours: it is
// then never written either.
std::optional<Registry> LoadRegistry(const std::string& target) {
    Registry registry;
    // Non-blocking, so that a FIFO put there meanwhile cannot hang us.
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return registry;
        Refuse("cannot read " + target + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat status {};
    std::string text;
    // Far more than any registry of ours holds: a file that large is not one.
    constexpr off_t MostBytes = 1 << 20;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > MostBytes) {
        close(fd);
        Refuse(target + " is larger than a registry file of ours; the registry is not used");
        return std::nullopt;
    }
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    } else {
        close(fd);
        Refuse(target + " is not a regular file; the registry is not used");
        return std::nullopt;
    }
    close(fd);
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!OurLine(line)) {
            Refuse(target + " is not a registry file of ours; it is left as it is and the registry is not used");
            return std::nullopt;
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        if (fields.size() == 2 && fields[0] == "key") {
            registry.keys.insert(Lower(fields[1]));
            registry.key_names[Lower(fields[1])] = fields[1];
        } else if (fields.size() >= 4 && fields[0] == "value") {
            StoredValue value{static_cast<DWORD>(std::strtoul(fields[3].c_str(), nullptr, 10)), {}};
            if (fields.size() == 5 && !FromHex(fields[4], value.data)) continue;
            auto id = std::make_pair(Lower(fields[1]), Lower(fields[2]));
            registry.values[id] = value;
            registry.value_names[id] = fields[2];
        }
    }
    return registry;
}

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += size_t(wrote);
    }
    return true;
}

// Writes the registry whole into a new file of a name of its own and moves
// it into place: a reader sees the old file or the new one, never a part.
bool SaveRegistry(const std::string& target, const Registry& registry) {
    std::ostringstream out;
    out << RegistryMagic << "\n";
    for (const std::string& key : registry.keys) out << "key\t" << registry.key_names.at(key) << "\n";
    for (const auto& [id, value] : registry.values) {
        auto name = registry.key_names.find(id.first);
        out << "value\t" << (name != registry.key_names.end() ? name->second : id.first) << "\t"
            << registry.value_names.at(id) << "\t" << value.type << "\t" << Hex(value.data) << "\n";
    }
    std::string temporary = target + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        Refuse("cannot write beside " + target + ": " + std::strerror(errno));
        return false;
    }
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) fchmod(fd, existing.st_mode & 07777);
    bool written = WriteAll(fd, out.str()) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        Refuse("cannot write " + target + ": " + std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Runs `change` on the registry under the exclusive lock and saves what it
// changed. ERROR_ACCESS_DENIED when the file cannot be used.
template <typename Change>
LONG ChangeRegistry(Change change) {
    std::string target = RegistryTarget();
    if (target.empty()) return ERROR_ACCESS_DENIED;
    RegistryLock lock(target, true);
    std::optional<Registry> registry = LoadRegistry(target);
    if (!registry) return ERROR_ACCESS_DENIED;
    bool save = false;
    LONG result = change(*registry, save);
    if (save && !SaveRegistry(target, *registry)) return ERROR_ACCESS_DENIED;
    return result;
}

// The registry as it stands, read under the shared lock.
std::optional<Registry> ReadRegistry() {
    std::string target = RegistryTarget();
    if (target.empty()) return std::nullopt;
    RegistryLock lock(target, false);
    return LoadRegistry(target);
}

bool LiveKey(HKEY key) {
    return key == HKEY_CURRENT_USER || open_keys.count(key) != 0;
}

std::string Below(HKEY key, LPCSTR sub_key) {
    std::string base = key == HKEY_CURRENT_USER ? "" : key->path;
    std::string sub = sub_key ? sub_key : "";
    if (base.empty()) return sub;
    if (sub.empty()) return base;
    return base + "\\" + sub;
}

// Handles a process leaves open are closed when it ends, as Windows does.
void CloseHandlesAtExit() {
    static bool registered = false;
    if (!registered) registered = std::atexit(CloseAtExit) == 0;
}

HKEY NewKey(const std::string& path, REGSAM access) {
    CloseHandlesAtExit();
    auto* key = new StandinKey{path, access};
    open_keys.insert(key);
    return key;
}

}  // namespace

const char* CallName(Call call) {
    return calls[static_cast<int>(call)].name;
}

void FailCall(Call call, int times) {
    calls[static_cast<int>(call)].fail_remaining = times;
}

void ClearFaults() {
    for (CallRow& row : calls) row.fail_remaining = 0;
}

bool FaultsPending() {
    for (const CallRow& row : calls)
        if (row.fail_remaining != 0) return true;
    return false;
}

int CallCount(Call call) {
    return calls[static_cast<int>(call)].count;
}

void ResetCounts() {
    for (CallRow& row : calls) row.count = 0;
}

std::vector<MessageBoxRecord> MessageBoxes() {
    return message_boxes;
}

void ClearMessageBoxes() {
    message_boxes.clear();
}

int OpenKeys() {
    return static_cast<int>(open_keys.size());
}

int OpenMappings() {
    return static_cast<int>(open_mappings.size());
}

int MappedViews() {
    return static_cast<int>(views.size());
}

std::string RegistryFile() {
    if (const char* file = std::getenv("ORIM_REGISTRY_FILE"); file && *file) return file;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/orim/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/orim/registry";
}

void RemoveRegistryFile(const std::string& file) {
    unlink(file.c_str());
    unlink(LockFileOf(file).c_str());
}

namespace {

// Windows keeps a session's named objects apart from another user's: so
// does the stand-in, whose names begin with the user's number.
std::string UsersPrefix(const std::string& prefix) {
    return "/u" + std::to_string(getuid()) + "_" + prefix;
}

}  // namespace

std::string SharedMemoryName(const char* name) {
    const char* prefix = std::getenv("ORIM_SHM_PREFIX");
    std::string full = UsersPrefix(prefix ? prefix : "");
    for (const char* c = name; *c; ++c) full += *c == '/' ? '_' : *c;
    return full;
}

void RemoveSharedMemory(const std::string& prefix) {
    // The system keeps POSIX shared memory as files in /dev/shm.
    std::string start = UsersPrefix(prefix).substr(1);
    DIR* folder = opendir("/dev/shm");
    if (!folder) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder))
        if (std::strncmp(entry->d_name, start.c_str(), start.size()) == 0) names.push_back(entry->d_name);
    closedir(folder);
    for (const std::string& name : names) shm_unlink(("/" + name).c_str());
}

}  // namespace standin

using standin::Call;
using standin::Failing;

extern "C" {

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                               PHKEY result, LPDWORD disposition) {
    if (Failing(Call::RegCreateKeyExA)) return ERROR_ACCESS_DENIED;
    if (!result || !standin::LiveKey(key)) return ERROR_INVALID_HANDLE;
    std::string path = standin::Below(key, sub_key);
    bool created = false;
    LONG status = standin::ChangeRegistry([&](standin::Registry& registry, bool& save) {
        created = registry.keys.insert(standin::Lower(path)).second;
        if (created) registry.key_names[standin::Lower(path)] = path;
        save = created;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition) *disposition = created ? 1 : 2;  // REG_CREATED_NEW_KEY, REG_OPENED_EXISTING_KEY
    *result = standin::NewKey(path, access);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, PHKEY result) {
    if (Failing(Call::RegOpenKeyExA)) return ERROR_ACCESS_DENIED;
    if (!result || !standin::LiveKey(key)) return ERROR_INVALID_HANDLE;
    std::string path = standin::Below(key, sub_key);
    auto registry = standin::ReadRegistry();
    if (!registry) return ERROR_ACCESS_DENIED;
    if (!registry->keys.count(standin::Lower(path))) return ERROR_FILE_NOT_FOUND;
    *result = standin::NewKey(path, access);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (Failing(Call::RegQueryValueExA)) return ERROR_ACCESS_DENIED;
    if (!standin::LiveKey(key) || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    auto registry = standin::ReadRegistry();
    if (!registry) return ERROR_ACCESS_DENIED;
    auto found = registry->values.find({standin::Lower(key->path), standin::Lower(name ? name : "")});
    if (found == registry->values.end()) return ERROR_FILE_NOT_FOUND;
    const standin::StoredValue& value = found->second;
    if (type) *type = value.type;
    DWORD needed = static_cast<DWORD>(value.data.size());
    if (data) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::copy(value.data.begin(), value.data.end(), data);
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (Failing(Call::RegSetValueExA)) return ERROR_ACCESS_DENIED;
    if (!standin::LiveKey(key) || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (size && !data) return ERROR_INVALID_PARAMETER;
    return standin::ChangeRegistry([&](standin::Registry& registry, bool& save) -> LONG {
        std::string lower_key = standin::Lower(key->path);
        if (!registry.keys.count(lower_key)) return ERROR_FILE_NOT_FOUND;  // deleted meanwhile
        auto id = std::make_pair(lower_key, standin::Lower(name ? name : ""));
        registry.values[id] = {type, std::vector<BYTE>(data, data + size)};
        registry.value_names[id] = name ? name : "";
        save = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    if (Failing(Call::RegCloseKey)) return ERROR_ACCESS_DENIED;
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    if (!standin::open_keys.erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
    if (!standin::LiveKey(key) || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    return standin::ChangeRegistry([&](standin::Registry& registry, bool& save) -> LONG {
        auto id = std::make_pair(standin::Lower(key->path), standin::Lower(name ? name : ""));
        if (!registry.values.erase(id)) return ERROR_FILE_NOT_FOUND;
        registry.value_names.erase(id);
        save = true;
        return ERROR_SUCCESS;
    });
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high, DWORD size_low,
                                 LPCSTR name) {
    using standin::last_error;
    if (Failing(Call::CreateFileMappingA)) {
        last_error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // Only what the radio asks for: memory backed by the paging file.
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || size_high != 0 || size_low == 0) {
        last_error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::string shm_name = name ? standin::SharedMemoryName(name) : standin::SharedMemoryName("anonymous");
    int fd = shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        last_error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    standin::CloseHandlesAtExit();
    // Held by a running process: the same object; else a new one, all zero.
    bool existed = !standin::NobodyHolds(fd);
    if (!existed && ftruncate(fd, 0) != 0) {
        close(fd);
        last_error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    flock(fd, LOCK_SH);
    if (!name)
        shm_unlink(shm_name.c_str());
    else
        standin::opened_names.insert(shm_name);
    struct stat status {};
    fstat(fd, &status);
    if (static_cast<size_t>(status.st_size) < size_low && ftruncate(fd, size_low) != 0) {
        close(fd);
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    fstat(fd, &status);
    auto* mapping = new standin::Mapping{fd, static_cast<size_t>(status.st_size), name ? shm_name : ""};
    standin::open_mappings.insert(mapping);
    last_error = existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return mapping;
}

LPVOID WINAPI MapViewOfFile(HANDLE handle, DWORD, DWORD offset_high, DWORD offset_low, SIZE_T size) {
    using standin::last_error;
    if (Failing(Call::MapViewOfFile)) {
        last_error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto* mapping = static_cast<standin::Mapping*>(handle);
    if (!standin::open_mappings.count(mapping) || offset_high || offset_low || size > mapping->size) {
        last_error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    size_t length = size ? size : mapping->size;
    void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
    if (view == MAP_FAILED) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    standin::views[view] = length;
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID view) {
    if (Failing(Call::UnmapViewOfFile)) return 0;
    auto found = standin::views.find(view);
    if (found == standin::views.end()) return 0;
    munmap(const_cast<void*>(view), found->second);
    standin::views.erase(found);
    return 1;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    auto* mapping = static_cast<standin::Mapping*>(handle);
    if (!standin::open_mappings.erase(mapping)) return 0;
    close(mapping->fd);
    // The object goes with the last handle to it, in whichever process.
    if (!mapping->name.empty()) {
        int fd = shm_open(mapping->name.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (standin::NobodyHolds(fd)) shm_unlink(mapping->name.c_str());
            close(fd);
        }
    }
    delete mapping;
    return 1;
}

DWORD WINAPI GetLastError() {
    return standin::last_error;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (Failing(Call::MessageBoxA)) return 0;
    standin::message_boxes.push_back({caption ? caption : "", text ? text : "", type, owner != nullptr});
    std::fprintf(stderr, "[message box] %s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

}  // extern "C"
