// A module file is checked before the host trusts it: a truncated or
// damaged file (a half-written rebuild, a bad copy) must give a clear error,
// never a crash inside the system's dynamic loader or in the host.
#pragma once

#include <string>

#include "gauge_records.h"

namespace panel {

class ModuleLibrary;

// Before loading: the native build's modules are ELF shared objects, whose
// header, program headers, segments and dynamic section are checked against
// the file. Empty when fit to load, else what is wrong. (Windows' own
// loader checks its DLLs; there this answers empty.)
std::string ModuleFileProblem(const std::string& path);

// After loading: every pointer the host will follow from Linkage (the
// gauge header, its name, routines, elements, their lists and callbacks)
// points into the module itself. Empty when so, else the first that does
// not.
std::string RecordProblem(const ModuleLibrary& module);
// The same for a mouse list the module hands over.
std::string MouseListProblem(const ModuleLibrary& module, const MouseRect* list);

}  // namespace panel
