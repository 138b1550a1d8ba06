/*
 * Runs a scenario file line by line against one ScenarioState and returns what that state
 * collected. Before any line runs, the file is checked and the animation file is opened. Each line
 * is then split into words and run, and the first line that throws ends the run. After that, the
 * recording is finished and the golden pictures are renewed, and neither step overwrites an
 * earlier error.
 */
#include "scenarios/scenario.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "core/private_world.h"
#include "drawing/canvas.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/private_folder.h"
#include "scenarios/line_kinds.h"
#include "scenarios/line_words.h"
#include "scenarios/scenario_state.h"

namespace panel {

bool CanAnimate() {
#if defined(PANELHOST_GIF)
    return true;
#else
    return false;
#endif
}

double PictureDifference(const Canvas& a, const Canvas& b) {
    // Canvases of different sizes count as entirely different (1.0).
    if (a.width != b.width || a.height != b.height) return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        // A pixel differs when its worst channel is off by more than 24: (100,100,100) against
        // (125,100,100) differs by 25 and counts, while a difference of 24 does not.
        differing += worst > 24;
    }
    // Two empty canvases of equal size give 0.0 rather than dividing by zero.
    return a.rgb.empty() ? 0.0 : double(differing) / double(a.rgb.size() / 3);
}

ScenarioResult RunScenario(const std::string& path, const ScenarioOptions& options) {
    // A scenario's 'registry' lines, and the radio it runs, work on a store
    // and a power bus of the scenario's own, so that the user's stored
    // frequencies stay as they were: unless the run names a registry file,
    // which is then the one used.
    OwnWorldUnlessGiven own("panelhost-scenario");
    ScenarioState state(path, options);
    ScenarioResult& result = state.result();
    std::error_code error;
    // The error_code overloads turn a missing or unreadable path into a message instead of an
    // exception.
    if (!std::filesystem::is_regular_file(path, error)) {
        result.error = path + ": not a scenario file" +
                       (std::filesystem::exists(path, error) ? " (not a regular file)" : " (no such file)");
        return result;
    }
    NoteInput(path);
    try {
        // The animation file is opened before any line runs, so an unwritable path stops the run
        // before the scenario does anything.
        state.OpenRecording();
    } catch (const std::exception& failure) {
        result.error = path + ": the animation: " + failure.what();
        return result;
    }
    std::istringstream in;
    try {
        in.str(ReadInputText(path, ScenarioBound));
    } catch (const InputFileError& failure) {
        result.error = failure.what();
        return result;
    }
    std::string line;
    for (int line_number = 1; std::getline(in, line); ++line_number) {
        state.set_line(line_number);
        // Drops a trailing carriage return, so files with CRLF line endings read the same as LF
        // files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        try {
            std::vector<std::string> words = LineWords(line);
            // Blank and comment-only lines give no words and are skipped.
            if (!words.empty()) RunLine(state, words);
        } catch (const std::exception& failure) {
            result.error = path + ":" + std::to_string(line_number) + ": " + failure.what();
            break;
        }
    }
    // Runs after an error too; it records its own failure only when no earlier error is set.
    state.FinishRecording();
    try {
        state.RenewGoldens();
    } catch (const std::exception& failure) {
        if (result.error.empty()) result.error = path + ": the golden pictures: " + failure.what();
    }
    return result;
}

}  // namespace panel
