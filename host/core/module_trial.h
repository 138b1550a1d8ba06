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

// Empty when the child ran the module through, or when the module was
// refused there with a message of its own (the loader's, or the host's on
// the module's records), which the real load will give. Else what went
// wrong. (Windows' own loader checks its DLLs; there this answers empty.)
std::string TrialProblem(const std::string& path);

// Whether this process is such a trial: it makes no trial of its own.
bool InTrial();

#if !defined(_WIN32)
// Runs a program (arguments[0] its path) apart as a trial runs: with a
// registry file and a power bus of its own, its output discarded, killed
// past `seconds`. Its exit code; nothing when it did not run to its end.
std::optional<int> RunApart(const std::vector<std::string>& arguments, double seconds);
#endif

}  // namespace panel
