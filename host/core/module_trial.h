// Before this process touches a module, a child process loads it, runs its
// gauge as the host will and unloads it: a module that would crash or hang
// there (a damaged relocation, a damaged table of routines, start-up code
// that never returns) is refused here, with its file named, and harms
// nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace panel {

// What a trial found: the module passed it; or was refused, with why
// (crashed, hung, ended the run itself); or was refused with the host's
// own message, which the child handed back so that this process never
// loads the module to learn it; or could not be tried at all, which
// proves nothing and refuses the module too. (Windows' own loader checks
// its DLLs; there every module passes.)
struct Trial {
    enum Outcome { Passed, Refused, RefusedWithMessage, NotTried } outcome;
    std::string reason;
};
Trial TryApart(const std::string& path);

// Whether this process is such a trial: it makes no trial of its own.
bool InTrial();

#if !defined(_WIN32)
// Runs a program (arguments[0] its path) apart as a trial runs: with a
// registry file and a power bus of its own, its output discarded, killed
// past `seconds`. Its exit code; nothing when it did not run to its end.
std::optional<int> RunApart(const std::vector<std::string>& arguments, double seconds);
#endif

}  // namespace panel
