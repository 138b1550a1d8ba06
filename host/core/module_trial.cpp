#include "core/module_trial.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#if defined(_WIN32)

namespace panel {

Trial TryApart(const std::string&) {
    return {Trial::Passed, ""};
}

bool InTrial() {
    return false;
}

}  // namespace panel

#else

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "core/panel_host.h"
#include "core/private_world.h"
#include "files/name_text.h"
#include "files/number_text.h"
#include "files/private_folder.h"

extern char** environ;

namespace panel {

namespace {

constexpr const char* TrialVariable = "PANELHOST_TRIAL_LOAD";
// Where a trial started as a new copy of the program finds its report's pipe.
constexpr int TrialReportFd = 3;

bool in_trial = false;

// How the trial's process reports, on a pipe, after its whole run: passed,
// or refused with the host's own message (the loader's, or the host's on
// the module's records). Nothing on the pipe is no proof: a module that
// ends the process, or replaces it with another program, says nothing.
constexpr char Passed = 'P';
constexpr char RefusedWith = 'R';
// How long a refusal's message may be: far less than a pipe holds, so
// that the report never waits for a reader.
constexpr size_t MaxReport = 4096;

void Report(int fd, const std::string& report) {
    std::string_view left(report.data(), std::min(report.size(), MaxReport));
    while (!left.empty()) {
        ssize_t written = write(fd, left.data(), left.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        left.remove_prefix(size_t(written));
    }
}

// Loads the module as the host will, reads the records it exports, runs
// its gauge (install, initialise, cycles, a click at every mouse area with
// each button it takes, kill) and unloads it, reports on `report_fd`, then
// ends the process: the trial itself.
[[noreturn]] void TryModule(const char* path, int report_fd) {
    in_trial = true;
    // The report is for this program alone: a program the module starts in
    // its place does not inherit it.
    fcntl(report_fd, F_SETFD, FD_CLOEXEC);
    // No output: the real load reports what the loader says.
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, 1);
        dup2(quiet, 2);
    }
    std::string report(1, Passed);
    try {
        PanelHost host;
        // Every gauge of the module, each as a panel can name it: by its
        // name, the first of a name (whatever its case) standing for all.
        std::vector<Gauge*> gauges{&host.Load(path)};
        std::set<std::string> names;
        for (GaugeHeader* header : gauges[0]->library().gauges()) {
            bool first_of_its_name = names.insert(CaseFolded(header->name ? header->name : "")).second;
            if (first_of_its_name && header != &gauges[0]->header() && header->name)
                gauges.push_back(&host.Load(path, header->name));
        }
        for (Gauge* gauge : gauges) {
            gauge->Start();
            gauge->Cycle();
            for (const MouseAreaEntry& area : gauge->MouseAreas()) {
                const MouseRect& box = *area.rect;
                for (MouseButton button : {MouseButton::Primary, MouseButton::Secondary}) {
                    gauge->Click(box.box_x + box.box_width / 2, box.box_y + box.box_height / 2, button);
                    gauge->Cycle();
                }
            }
        }
        // Unloading kills the gauges and runs the library's own destructors:
        // they must not crash either, when the host lets the module go.
        for (auto gauge = gauges.rbegin(); gauge != gauges.rend(); ++gauge) host.Unload(**gauge);
    } catch (const std::exception& refused) {
        report = RefusedWith + std::string(refused.what());
    }
    Report(report_fd, report);
    _exit(0);
}

// A program with one thread tries in a fork of itself, where the module
// meets the very memory it will meet in the real load. A fork of a program
// with threads (the viewer) could find a lock of the loader or allocator
// held for ever in the child, so such a program tries in a new copy of
// itself, started with the module's path in its environment, which tries
// it before anything else of the program runs. (What the trial uses of the
// host is made so that it works before the program's own start-up.)
struct TrialStart {
    TrialStart() {
        if (const char* path = std::getenv(TrialVariable)) TryModule(path, TrialReportFd);
    }
} trial_start;

bool OneThread() {
    std::error_code error;
    auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                 std::filesystem::directory_iterator());
    return !error && threads == 1;
}

bool Named(const char* entry, const std::vector<std::string>& variables) {
    for (const std::string& variable : variables) {
        size_t name = variable.find('=') + 1;
        if (std::strncmp(entry, variable.c_str(), name) == 0) return true;
    }
    return false;
}

// This process's environment with `variables` in place of any of theirs.
std::vector<char*> EnvironmentWith(std::vector<std::string>& variables) {
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!Named(*entry, variables)) environment.push_back(*entry);
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    return environment;
}

// A program started with SIGCHLD ignored (which a parent can hand down)
// has its children reaped by the system as they end, and cannot wait for
// them: the trial, and with it the protection it gives, would be lost. The
// host handles no SIGCHLD of its own, so it sets back the default, under
// which children are waited for.
void KeepChildrenToWaitFor() {
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) std::signal(SIGCHLD, SIG_DFL);
}

// Starts a program in a process group of its own, so that whatever it
// starts can be ended with it. -1 with errno set when it cannot start.
pid_t SpawnInOwnGroup(const char* program, const posix_spawn_file_actions_t& actions, char* const arguments[],
                      char* const environment[]) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    int started = posix_spawn(&child, program, &actions, &attributes, arguments, environment);
    posix_spawnattr_destroy(&attributes);
    if (started == 0) return child;
    errno = started;
    return -1;
}

// Starts the trial in a process group of its own, so that whatever the
// module starts there ends with it; the child reports on `report`'s write
// end.
pid_t StartTrial(const std::string& path, const PrivateWorld& world, int report[2]) {
    KeepChildrenToWaitFor();
    std::vector<std::string> variables = world.Variables();
    if (OneThread()) {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            close(report[0]);
            for (std::string& variable : variables) putenv(variable.data());
            TryModule(path.c_str(), report[1]);
        }
        if (child > 0) setpgid(child, child);
        return child;
    }
    variables.push_back(std::string(TrialVariable) + "=" + path);
    std::vector<char*> environment = EnvironmentWith(variables);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], TrialReportFd);
    pid_t child = SpawnInOwnGroup(program, actions, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Waits for the child up to `seconds`, then kills it. False when it had to
// be killed or cannot be waited for.
bool WaitUpTo(pid_t child, double seconds, int& status) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// How long a module may take in its trial: its own start-up code and its
// gauge's routines run then, and code that waits for ever would hang every
// program that loads it. PANELHOST_LOAD_SECONDS sets another limit.
double TrialSeconds() {
    if (const char* text = std::getenv("PANELHOST_LOAD_SECONDS")) {
        std::optional<double> seconds = ParseNumber(text);
        if (seconds && *seconds > 0 && *seconds <= 3600) return *seconds;
    }
    return 10;
}

}  // namespace

bool InTrial() {
    return in_trial;
}

Trial TryApart(const std::string& path) {
    // The trial's world: a registry file and a power bus of its own, so that
    // the user's stored frequencies and a running panel's bus stay as they
    // were; removed afterwards, whatever became of the child.
    std::optional<PrivateWorld> made;
    try {
        made.emplace("panelhost-trial");
    } catch (const std::exception& failure) {
        return {Trial::NotTried, std::string("could not be tried (") + failure.what() + ")"};
    }
    const PrivateWorld& world = *made;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return {Trial::NotTried, std::string("could not be tried (") + std::strerror(errno) + ")"};
    pid_t child = StartTrial(path, world, report);
    int start_error = errno;
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return {Trial::NotTried, std::string("could not be tried (") + std::strerror(start_error) + ")"};
    }
    int status = 0;
    const double limit = TrialSeconds();
    bool ended = WaitUpTo(child, limit, status);
    // Whatever the module started in the trial's group ends with it.
    kill(-child, SIGKILL);
    // The report was written before the child ended; what a process the
    // module started may still write is not read.
    std::string said;
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    char buffer[512];
    for (ssize_t got; said.size() <= MaxReport && (got = read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(got));
    close(report[0]);
    if (!ended) {
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return {Trial::NotTried, "could not be tried (its trial run could not be waited for)"};
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", limit);
        return {Trial::Refused,
                std::string("took more than ") + seconds + " s to load (PANELHOST_LOAD_SECONDS sets the limit)"};
    }
    if (WIFSIGNALED(status))
        return {Trial::Refused, std::string("crashed a trial run (") + strsignal(WTERMSIG(status)) + ")"};
    bool clean_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (clean_exit && said == std::string(1, Passed)) return {Trial::Passed, ""};
    if (clean_exit && !said.empty() && said[0] == RefusedWith) return {Trial::RefusedWithMessage, said.substr(1)};
    // The loader, a sanitizer or the module's own code ended the process
    // before the run was through, or put another program in its place.
    return {Trial::Refused, "ended a trial run before it was through (exit " +
                                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")"};
}

std::optional<int> RunApart(const std::vector<std::string>& arguments, double seconds) {
    KeepChildrenToWaitFor();
    PrivateWorld world("panelhost-trial");
    std::vector<std::string> variables = world.Variables();
    std::vector<char*> environment = EnvironmentWith(variables);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = SpawnInOwnGroup(argv[0], quiet, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (child < 0) return std::nullopt;
    int status = 0;
    bool ended = WaitUpTo(child, seconds, status);
    kill(-child, SIGKILL);
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace panel

#endif
