// Scenarios: small scripts that drive a gauge through the host and check
// what it shows. One command a line; '#' starts a comment (but "#2" is an
// element named by its place in drawing order).
//
//   load MODULE                 load a module (a path, or a name in the module folder) and start it
//   panel FILE [WINDOW]         load a panel file's window (0 by default) and start its gauges;
//                               then clicks are in its design units and snapshots show it whole
//   set NAME VALUE              set a host variable (by name or token number)
//   cycle [N]                   run N cycles (1; at most 10,000,000)
//   wait SECONDS                run cycles for that long, 18 a second
//   ramp NAME FROM TO SECONDS   move a variable evenly from FROM to TO, one step a cycle
//   click X Y [secondary]       click at a gauge pixel
//   click area N [secondary]    click in the middle of mouse area N
//   bus C1 C2 [MARK]            the power bus as another gauge writes it (MARK 4321)
//   registry clear              forget the radio's stored standby frequencies
//   registry set NAV COM        store them
//   select N | select none      the host's selection, for highlighted text
//   kill | start                the gauge's kill, or install and initialise again
//   snapshot NAME               draw the gauge into OUT/NAME.png (NAME a plain name)
//   expect text ELEMENT "TEXT"
//   expect shown ELEMENT | expect hidden ELEMENT
//   expect value ELEMENT NUMBER [TOLERANCE]
//   expect event NUMBER [VALUE] a key event sent since the last 'clear events'
//   expect no events
//   expect variable NAME NUMBER
//   clear events
#pragma once

#include <string>
#include <vector>

namespace panel {

struct Canvas;

struct ScenarioOptions {
    std::string module_folder;  // where "load NAME" looks
    std::string out_folder = ".";
    std::string golden_folder;  // when set, snapshots are compared with NAME.png there
    bool update_golden = false; // write the snapshots into the golden folder instead, when all went well
    // Where the modules of a panel are found; empty: as for "load NAME".
    std::string gauges_folder;
    // When set, every cycle from the first load on is a frame of a GIF
    // written there, every `cycles_per_frame`-th cycle, with click rings.
    std::string animation_path;
    int cycles_per_frame = 1;
    bool click_rings = true;
    // The pictures' size (snapshots and frames) as a share of the gauge's
    // own, or of a panel's design size.
    double scale = 1.0;
    // The animation's outside transparent: a gauge's pure black joined to
    // the picture's edge, or a panel's sky.
    bool transparent = false;
};

// Whether this build writes moving pictures.
bool CanAnimate();

// The most cycles one line runs.
constexpr int MaxScenarioCycles = 10000000;

struct ScenarioResult {
    int checks = 0;
    std::vector<std::string> failures;  // "FILE:LINE: what"
    std::vector<std::string> snapshots;  // files written
    // Problems of the panel files its 'panel' lines laid out ("FILE:LINE:
    // what"), each shown as best it could be.
    std::vector<std::string> panel_problems;
    int frames = 0;                      // frames of the animation written
    int cycles = 0;                      // cycles run
    // The line that could not run ("FILE:LINE: why"), which ended the
    // scenario; what was found before it is kept above.
    std::string error;
    // Golden pictures not renewed (--update) because something failed.
    size_t goldens_held = 0;
};

ScenarioResult RunScenario(const std::string& path, const ScenarioOptions& options);

// How far two pictures differ: the share of pixels whose colour differs by
// more than 24 in any channel. Different sizes count as entirely different.
double PictureDifference(const Canvas& a, const Canvas& b);
// The tolerance snapshots are held to: none. Both builds draw alike pixel
// for pixel, with font files that are the same in every supported Debian
// release, so a single changed character fails its snapshot.
constexpr double SnapshotTolerance = 0.0;

}  // namespace panel
