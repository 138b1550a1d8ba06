/*
 * Parses a panel file's text into its window sections, their gauge lines and window titles,
 * collecting every problem with its line number rather than stopping at the first. Parser walks
 * the text one line at a time; each line opens a section, sets a window field, names a title, adds
 * a gauge line, or is kept in unused. A LineError thrown for one line becomes one recorded error,
 * and the walk goes on. Afterwards Parse checks titles against sections, sorts each window's
 * gauges by number and hands the windows out in number order. The free helpers name, place and
 * order the problems.
 */
#include "panels/panel_file.h"

#include "files/input_file.h"
#include "files/number_text.h"
#include "files/output_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace panel {

namespace {

std::string Trim(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    // Text of spaces and tabs only trims to the empty string, which callers test with empty().
    if (first == std::string_view::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The NN of a name such as "window00" or "gauge12", when `name` is the
// prefix followed by digits only.
std::optional<int> Numbered(const std::string& name, std::string_view prefix) {
    // A bare prefix and more than four digits are refused, so stoi never sees an empty string:
    // "gauge12" gives 12, "window007" gives 7, "gauge" and "gauge12345" give nothing.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(digits);
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(Trim(part));
    // getline yields no empty part after a trailing comma, so one is added: "a,b," gives three
    // parts, the last empty. Empty text gives no parts at all.
    if (!text.empty() && text.back() == ',') parts.push_back("");
    return parts;
}

// A fault in one line: Parse records it and reads on, and GaugeLine's check records it without
// leaving the line.
struct LineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double ValueNumber(const std::string& text, const std::string& what) {
    std::optional<double> value = ParseNumber(text);
    // A value ParseNumber accepts but that is infinite or NaN is refused too.
    if (!value || !std::isfinite(*value)) throw LineError("bad number '" + text + "' for " + what);
    return *value;
}

double Positive(const std::string& text, const std::string& what) {
    double value = ValueNumber(text, what);
    // Zero is refused as well: a width or height must be strictly above 0.
    if (value <= 0) throw LineError(what + " must be above 0, not '" + text + "'");
    return value;
}

// A module is named by its plain file name, found only in the folders
// searched for modules: a path ("../Evil/x", "/tmp/x", "C:\\x", "C:x")
// would load code from wherever a downloaded panel file points.
void CheckModuleName(const std::string& module) {
    constexpr size_t LongestName = 200;  // with its extension, within any file system's 255 bytes
    // Refusing '/', '\\' and ':' removes any directory or drive part; "." and "..", names over
    // LongestName and control bytes are refused too.
    bool plain = module != "." && module != ".." && module.size() <= LongestName &&
                 std::none_of(module.begin(), module.end(), [](char c) {
                     return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
                 });
    // Only the first 60 bytes of a long name are quoted in the message.
    if (!plain)
        throw LineError("a module is named by its plain file name, found in the Gauges folder; not '" +
                        (module.size() > 60 ? module.substr(0, 60) + "..." : module) + "'");
}

// Its line number, section and current window carry from one line to the next, so each Parser
// parses one text once.
class Parser {
public:
    explicit Parser(const std::string& path) { file_.path = path; }

    PanelFile Parse(std::string_view text) {
        // Editors on Windows may begin the file with UTF-8's byte-order mark.
        constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
        if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark) text.remove_prefix(ByteOrderMark.size());
        size_t start = 0;
        // Walking while start <= size makes text ending in a line break give a last, empty line,
        // so line_ counts lines as an editor does.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++line_;
            try {
                // Only a LineError is caught: it ends this line alone, and any other exception
                // leaves Parse.
                Line(text.substr(start, end - start));
            } catch (const LineError& error) {
                Error(error.what());
            }
            start = end + 1;
        }
        // When the file names its windows, each name has its section and
        // each section its name.
        if (!title_lines_.empty() && !windows_.empty()) {
            for (auto [number, at] : title_lines_)
                if (!windows_.count(number))
                    file_.errors.push_back({at, AtLine(file_.path, at) + "[Window Titles] names " +
                                                    NumberedName("Window", number) + ", which has no section"});
            for (const auto& [number, window] : windows_)
                if (!titles_.count(number))
                    file_.errors.push_back({window.line,
                                            AtLine(file_.path, window.line) + "[" + NumberedName("Window", number) +
                                                "] has no title in [Window Titles]",
                                            number});
            // The checks above add errors after the walk, so all are sorted again into line order.
            file_.errors = InLineOrder(std::move(file_.errors));
        }
        // windows_ is a map, so windows leave in number order whatever order their sections stood
        // in; the stable sort keeps a key given twice in file order, the first line first.
        for (auto& [number, window] : windows_) {
            if (auto title = titles_.find(number); title != titles_.end()) window.title = title->second;
            std::stable_sort(window.gauges.begin(), window.gauges.end(),
                             [](const auto& a, const auto& b) { return a.number < b.number; });
            file_.windows.push_back(std::move(window));
        }
        // An empty file, or one of other bytes, is not a panel to call
        // consistent.
        if (file_.windows.empty() && file_.errors.empty())
            file_.errors.push_back({0, file_.path + ": no [WindowNN] section: not a panel file"});
        return std::move(file_);
    }

private:
    void Error(const std::string& problem) {
        // Outside a window section the error carries window -1, which WindowOf shows as the file.
        file_.errors.push_back({line_, AtLine(file_.path, line_) + problem, window_ ? window_->number : -1});
    }

    void Line(std::string_view raw) {
        // A CR before the LF is dropped, so CRLF files parse as LF ones do.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        // The comment is cut off before trimming: "gauge00=a!b,1,2 ; note" keeps only the gauge
        // text.
        std::string line = Trim(raw.substr(0, CommentStart(raw)));
        if (line.empty()) return;
        if (line.front() == '[') {
            if (line.back() != ']') throw LineError("a section name needs its closing ']'");
            section_name_ = Trim(std::string_view(line).substr(1, line.size() - 2));
            std::string name = CaseFolded(section_name_);
            // Reset on every header, so keys under a section that is not a window are never taken
            // as window keys.
            window_ = nullptr;
            titles_section_ = name == "window titles";
            if (auto number = Numbered(name, "window")) {
                // A repeated [WindowNN] header reopens the same section: its lines add to it, and
                // its line stays the first header's.
                auto [entry, fresh] = windows_.try_emplace(*number);
                if (fresh) entry->second.number = *number, entry->second.line = line_;
                window_ = &entry->second;
            }
            return;
        }
        size_t equals = line.find('=');
        std::string key = Trim(std::string_view(line).substr(0, equals));
        // A line with no '=' has an empty value; inside a window it matches no key and goes to
        // unused.
        std::string value = equals == std::string::npos ? "" : Trim(std::string_view(line).substr(equals + 1));
        std::string lower = CaseFolded(key);
        if (titles_section_) {
            if (auto number = Numbered(lower, "window")) {
                // A later title for the same window replaces the earlier one, and its line is the
                // one reported.
                titles_[*number] = value;
                title_lines_[*number] = line_;
                return;
            }
        } else if (window_ && equals != std::string::npos) {
            if (lower == "file") {
                window_->background = value;
                window_->background_line = line_;
                return;
            }
            if (lower == "size_mm") {
                SizeLine(value);
                return;
            }
            if (lower == "position") {
                double cell = ValueNumber(value, "the position");
                // Only whole cells from 0 to 8 pass: "4" does, "4.5" and "9" do not.
                if (cell != std::floor(cell) || cell < 0 || cell > 8)
                    throw LineError("position takes a cell from 0 to 8 (left, centre and right, top to bottom), not '" +
                                    value + "'");
                window_->position = int(cell);
                return;
            }
            if (lower == "visible") {
                // Only the exact text "0" or "1" passes, not "true" or "01".
                if (value != "0" && value != "1") throw LineError("visible takes 0 or 1, not '" + value + "'");
                window_->visible = value == "1";
                return;
            }
            if (auto number = Numbered(lower, "gauge")) {
                GaugeLine(*number, key, value);
                return;
            }
        }
        // Keys of other sections and keys a window does not know are kept with their section and
        // line.
        file_.unused.push_back({section_name_, key, value, line_});
    }

    void SizeLine(const std::string& value) {
        auto parts = SplitCommas(value);
        if (parts.empty() || parts.size() > 2) throw LineError("size_mm takes W or W,H, not '" + value + "'");
        window_->width = Positive(parts[0], "the width");
        // A later size_mm line replaces the earlier one whole: "30" clears any height given
        // before, "30,20" sets both.
        window_->height.reset();
        if (parts.size() == 2) window_->height = Positive(parts[1], "the height");
    }

    // Every check runs on every line, so that one fault never hides
    // another. A line whose place can be read is kept, to be drawn or shown
    // as a placeholder with its reason.
    void GaugeLine(int number, const std::string& key, const std::string& value) {
        auto parts = SplitCommas(value);
        size_t bang = parts.empty() ? std::string::npos : parts[0].find('!');
        // Without MODULE!GAUGE, X and Y the line cannot be placed, so one error is recorded and no
        // gauge line is kept.
        if (bang == std::string::npos || parts.size() < 3)
            throw LineError(key + " takes MODULE!GAUGE, X, Y[, W[, H]], not '" + value + "'");
        PanelGaugeLine gauge;
        gauge.number = number;
        gauge.module = Trim(std::string_view(parts[0]).substr(0, bang));
        gauge.name = Trim(std::string_view(parts[0]).substr(bang + 1));
        gauge.line = line_;
        if (gauge.module.empty() || gauge.name.empty())
            throw LineError(key + " names no module or no gauge in '" + parts[0] + "'");
        // placed turns false only when X or Y fails (checks with no refusal); any other fault
        // keeps the line, with its first refusal as the placeholder's reason.
        bool placed = true;
        auto check = [&](auto&& what, const char* refusal) {
            try {
                what();
            } catch (const LineError& error) {
                Error(error.what());
                if (!refusal) placed = false;
                if (refusal && gauge.refused.empty()) gauge.refused = refusal;
            }
        };
        check([&] { CheckModuleName(gauge.module); }, "not a module's name");
        // Taken before the number checks, so module_named reflects the name check alone.
        gauge.module_named = gauge.refused.empty();
        check([&] { gauge.x = ValueNumber(parts[1], "X"); }, nullptr);
        check([&] { gauge.y = ValueNumber(parts[2], "Y"); }, nullptr);
        if (parts.size() > 3) check([&] { gauge.width = Positive(parts[3], "the width"); }, "bad size");
        if (parts.size() > 4) check([&] { gauge.height = Positive(parts[4], "the height"); }, "bad size");
        // Fields after W and H (other programs' additions) are kept.
        if (parts.size() > 5) {
            std::string rest;
            // The fields were trimmed, so they are joined again with ", " rather than their own
            // spacing.
            for (size_t i = 5; i < parts.size(); ++i) rest += (i > 5 ? ", " : "") + parts[i];
            file_.unused.push_back({section_name_, key + " (after W, H)", rest, line_});
        }
        // The simulator reads the first line of a key and never the others.
        for (const PanelGaugeLine& other : window_->gauges)
            if (other.number == number) {
                // Recorded through check, so this line is kept, refused, and shown as a
                // placeholder.
                check([&] {
                    throw LineError(key + " is given twice (first on line " + std::to_string(other.line) +
                                    "): the simulator shows line " + std::to_string(other.line) + "'s gauge, not this one");
                }, "key given twice");
                break;
            }
        // A module may hold several gauges, each placed once: a gauge's
        // records are its module's own static data.
        for (const PanelGaugeLine& other : window_->gauges)
            if (other.refused.empty() && SameName(other.module, gauge.module) &&
                SameName(other.name, gauge.name)) {
                check([&] {
                    throw LineError(gauge.module + "!" + gauge.name + " is placed twice in [" +
                                    NumberedName("Window", window_->number) + "] (first on line " +
                                    std::to_string(other.line) +
                                    "): a gauge's records are its module's own static data, so it can stand only once");
                }, "placed twice");
                break;
            }
        if (placed) window_->gauges.push_back(gauge);
    }

    PanelFile file_;
    int line_ = 0;
    std::string section_name_;
    bool titles_section_ = false;
    // Points into windows_; a std::map node stays put when others are inserted, so the pointer
    // holds across sections.
    PanelWindowSection* window_ = nullptr;
    std::map<int, PanelWindowSection> windows_;
    std::map<int, std::string> titles_;
    std::map<int, int> title_lines_;
};

}  // namespace

size_t CommentStart(std::string_view line) {
    // The earliest of "//" and ';', else the line's length, so a substr up to it keeps a line with
    // no comment whole. A ';' inside a value also starts the comment.
    return std::min({line.find("//"), line.find(';'), line.size()});
}

std::string NumberedName(std::string_view prefix, int number) {
    // Pads 0 to 9 to two digits: 3 gives "Window03", 12 stays "Window12", and a negative number
    // gets no padding.
    return std::string(prefix) + (number >= 0 && number < 10 ? "0" : "") + std::to_string(number);
}

std::vector<PanelProblem> InLineOrder(std::vector<PanelProblem> problems) {
    // Stable, so the problems of one line keep the order they were found in.
    std::stable_sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
    return problems;
}

void Gather(std::vector<PanelProblem>& all, const std::vector<PanelProblem>& more) {
    // Duplicates are judged by text alone: a problem of the same text on another line is dropped.
    for (const PanelProblem& problem : more)
        if (std::none_of(all.begin(), all.end(), [&](const PanelProblem& p) { return p.text == problem.text; }))
            all.push_back(problem);
}

std::string ProblemText(std::vector<PanelProblem> problems) {
    std::string text;
    // Problems are sorted by line and joined by line breaks, with none after the last.
    for (const PanelProblem& problem : InLineOrder(std::move(problems))) text += (text.empty() ? "" : "\n") + problem.text;
    return text;
}

std::string WindowOf(const PanelProblem& problem) {
    // A negative window marks a problem outside any window section, as Parser's Error records it.
    return problem.window < 0 ? "the file" : "[" + NumberedName("Window", problem.window) + "]";
}

std::string AtLine(const std::string& path, int line) {
    // Gives "path:line: ", the prefix every located message starts with.
    return path + ":" + std::to_string(line) + ": ";
}

const PanelWindowSection* PanelFile::Window(int number) const {
    // The first section of that number, or null when none has it.
    for (const PanelWindowSection& window : windows)
        if (window.number == number) return &window;
    return nullptr;
}

PanelFile ParsePanelText(std::string_view text, const std::string& path) {
    PanelFile file = Parser(path).Parse(text);
    // The text is kept as given, a byte order mark included, so edits compare and splice against
    // the bytes that were read.
    file.text = text;
    return file;
}

PanelFile ReadPanelFile(const std::string& path) {
    // Read, so never written over by what the host makes from it (but
    // for an edit the user saves).
    NoteInput(path, InputKind::Panel);
    try {
        return ParsePanelText(ReadInputText(path, PanelFileBound), path);
    } catch (const InputFileError& failure) {
        PanelFile file;
        file.path = path;
        file.errors.push_back({0, failure.what()});
        return file;
    }
}

}  // namespace panel
