// The viewer's page: its HTML, script and style, kept as files under
// host/viewer/page/ and built into the program.
#pragma once

#include <vector>

namespace panel {

struct PageFile {
    const char* path;  // where it is served, "/" for the page
    const char* content;
    const char* type;
};

const std::vector<PageFile>& PageFiles();

}  // namespace panel
