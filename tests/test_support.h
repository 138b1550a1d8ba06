// Helpers shared by the tests: where the built modules are, a folder of
// each test's own, a bitmap and a full disk made on demand, and small
// views of the host's logs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/panel_host.h"
#include "drawing/canvas.h"

// Full path of a module built into the module folder, by target name; a
// plain library there takes the platform's own suffix instead.
std::string ModulePath(const std::string& name);
std::string LibraryPath(const std::string& name);
// A file of the source tree, by its path from the top.
std::string SourcePath(const std::string& relative);
// A temporary folder for the running test, named for it and for this
// process, so that two builds' tests running at once never share one.
std::filesystem::path TestFolder(const std::string& prefix);

// A Windows bitmap of one colour, with a pure black square at its top left
// (a hole), in 8 or 24 bits.
void WriteBmp(const std::string& path, int width, int height, int bits, panel::Rgb colour, int hole);

#if !defined(_WIN32)
// The message of the std::runtime_error that WORK throws (empty when none)
// while the files this process writes may grow to BYTES only: a write past
// that fails as on a full disk.
std::string ErrorWithFilesLimitedTo(unsigned long bytes, const std::function<void()>& work);
#endif

// The names of the services called, in order, from a host's log.
std::vector<std::string> ServiceNames(const panel::PanelHost& host);
// The events sent, in order.
std::vector<uint32_t> EventNumbers(const panel::PanelHost& host);
// Position of the first call of a service in the log, or -1.
int FirstCall(const panel::PanelHost& host, const std::string& service);
