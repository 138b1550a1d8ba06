#include "panels/panel_edit.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "files/input_file.h"
#include "files/output_file.h"
#include "panels/panel_layout.h"

namespace fs = std::filesystem;

namespace panel {

namespace {

// The gauge's line in the text: its start and its end before the line
// break, and its line number.
struct LineSpan {
    size_t start, end;
    const PanelGaugeLine* gauge;
};

LineSpan FindLine(const PanelFile& file, int window, int gauge) {
    const PanelWindowSection* section = file.Window(window);
    const PanelGaugeLine* found = nullptr;
    if (section)
        for (const PanelGaugeLine& line : section->gauges)
            if (line.number == gauge && !found) found = &line;  // the first of a key: the one shown
    if (!found)
        throw PanelError(file.path + ": no " + NumberedName("gauge", gauge) + " line in [" +
                         NumberedName("Window", window) + "]");
    size_t start = 0;
    for (int line = 1; line < found->line; ++line) {
        start = file.text.find('\n', start);
        if (start == std::string::npos) throw PanelError(file.path + ": the file changed while it was read");
        ++start;
    }
    size_t end = file.text.find('\n', start);
    if (end == std::string::npos) end = file.text.size();
    if (end > start && file.text[end - 1] == '\r') --end;
    return {start, end, found};
}

// Where each comma-separated field of a gauge line's value stands: its
// text without the spacing around it (empty for a field of spaces only,
// placed after them), and the spacing after the comma before it.
struct Field {
    size_t start, end;
    std::string_view spacing;
};

std::vector<Field> Fields(std::string_view line) {
    size_t value = line.find('=') + 1;
    size_t comment = CommentStart(line);
    std::vector<Field> fields;
    for (size_t start = value; start <= comment;) {
        size_t comma = std::min(line.find(',', start), comment);
        size_t first = start;
        while (first < comma && (line[first] == ' ' || line[first] == '\t')) ++first;
        size_t last = comma;
        while (last > first && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
        fields.push_back({first, last, line.substr(start, first - start)});
        start = comma + 1;
    }
    return fields;
}

// The line with the numbers given in place of those it has: X, Y, W and
// H are its fields 1 to 4.
std::string Rewritten(std::string_view line, const GaugePlace& place) {
    std::map<size_t, int> given{{1, place.x}, {2, place.y}};
    if (place.width) given[3] = *place.width;
    if (place.height) given[4] = *place.height;
    std::vector<Field> fields = Fields(line);
    std::string text(line);
    // Numbers the line lacks go after its last field, spaced as it is.
    std::string added;
    for (size_t index = fields.size(); index <= given.rbegin()->first; ++index) {
        if (!given.count(index)) throw PanelError("a height is given only with a width");
        added += "," + std::string(fields.back().spacing) + std::to_string(given[index]);
    }
    text.insert(fields.back().end, added);
    // The others where they stand, from the right so that the places to
    // their left stay.
    for (auto number = given.rbegin(); number != given.rend(); ++number)
        if (number->first < fields.size()) {
            const Field& field = fields[number->first];
            text.replace(field.start, field.end - field.start, std::to_string(number->second));
        }
    return text;
}

// A place a picture of a window can show, as the layout requires of a
// gauge's line.
void CheckPlace(const PanelFile& file, const GaugePlace& place) {
    auto corner = [](int value) { return std::abs(value) <= MaxPanelPixels; };
    auto side = [](std::optional<int> value) { return !value || (*value > 0 && *value <= MaxPanelPixels); };
    if (!corner(place.x) || !corner(place.y) || !side(place.width) || !side(place.height))
        throw PanelError(file.path + ": a gauge is placed within " + std::to_string(MaxPanelPixels) +
                         " units of the window's corner, at most " + std::to_string(MaxPanelPixels) + " units a side");
}

// The line as it will stand, or the reason it cannot be edited.
std::string EditedLine(const PanelFile& file, const LineSpan& span, const GaugePlace& place) {
    std::string_view line = std::string_view(file.text).substr(span.start, span.end - span.start);
    // A byte no text editor shows may mean anything to the program that
    // wrote it: such a line is edited by hand, not by us.
    auto control = std::find_if(line.begin(), line.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
    if (control != line.end())
        throw PanelError(AtLine(file.path, span.gauge->line) + "not edited: the line holds a control byte (" +
                         (*control == '\0' ? std::string("a NUL") : "byte " + std::to_string(int(*control))) +
                         "); change it in a text editor");
    if (place.height && !place.width && !span.gauge->width)
        throw PanelError(AtLine(file.path, span.gauge->line) + "a height is given only with a width");
    return Rewritten(line, place);
}

}  // namespace

std::string GaugeLineText(const PanelFile& file, int window, int gauge, const GaugePlace& place) {
    CheckPlace(file, place);
    return EditedLine(file, FindLine(file, window, gauge), place);
}

std::string GaugeLineText(const PanelFile& file, int window, int gauge) {
    LineSpan span = FindLine(file, window, gauge);
    return file.text.substr(span.start, span.end - span.start);
}

std::string MoveGaugeLine(const PanelFile& file, int window, int gauge, const GaugePlace& place) {
    CheckPlace(file, place);
    LineSpan span = FindLine(file, window, gauge);
    std::string_view text(file.text);
    return std::string(text.substr(0, span.start)) + EditedLine(file, span, place) + std::string(text.substr(span.end));
}

namespace {

// The file's bytes as they are now, or nothing when it cannot be read. The
// file is closed again at once: Windows replaces no file that is open.
std::optional<std::string> BytesNow(const std::string& path) {
    try {
        return ReadInputText(path, PanelFileBound);
    } catch (const InputFileError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string SavePanelEdit(const PanelFile& file, std::string_view edited) {
    if (BytesNow(file.path) != file.text)
        throw PanelError(file.path + ": not saved: the file changed on disk since it was read (read it again, "
                                     "then make the edit once more)");
    // A link is the builder's way of keeping the file elsewhere: the file
    // it names is edited, and the link stays.
    std::error_code error;
    fs::path target = fs::canonical(file.path, error);
    if (error) throw PanelError(file.path + ": not saved: " + error.message());
    fs::perms perms = fs::status(target, error).permissions();
    bool writable = (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
#if !defined(_WIN32)
    writable = writable && access(target.c_str(), W_OK) == 0;
#endif
    if (error || !writable)
        throw PanelError(file.path + ": not saved: the file is read-only (make it writable to save the edit)");
    std::string kept = file.path + ".bak", original = file.path + ".orig";
    bool first = !fs::exists(fs::symlink_status(original, error));
    if (first) WriteOutputFile(original, file.text);
    WriteOutputFile(kept, file.text);
    WriteOutputFile(target.string(), edited, Replace::EditedPanel);
    return "the file as it was is " + kept + ", and as it was before panelhost first changed it " + original;
}

}  // namespace panel
