/*
 * Checks a loaded gauge's records and writes them to a stream. The header, the elements in drawing
 * order, the mouse list and the module's bitmaps are handled in turn. Each problem is written as a
 * PROBLEM line and also collected in the list returned to the caller. Bitmaps are loaded on demand
 * and cached by id, including absent ones. Ids that elements name are marked as used, which is why
 * the bitmap listing, which flags bitmaps no element names, runs after the elements. The mouse
 * list is read as the gauge last handed it over, and a gauge that never did is reported as a
 * problem.
 */
#include "cli/inspect_gauge.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/element_tree.h"
#include "core/record_limits.h"
#include "ours/element_names.h"
#include "drawing/bitmaps.h"

namespace panel {

namespace {

// Uppercase hex digits after a "0x" prefix: 255 gives "0xFF".
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string Point(PixelPoint point) {
    return "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
}

// Seventeen significant digits always read back to the same double, so listed values can be
// compared exactly.
std::string ExactNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Lists end with their terminator within this many entries.

class Inspection {
public:
    // Only references are kept, so the gauge, the stream and the area names must outlive the
    // Inspection.
    Inspection(Gauge& gauge, std::ostream& out, const std::vector<AreaName>& area_names)
        : gauge_(gauge), out_(out), area_names_(area_names) {}

    std::vector<std::string> Run() {
        Header();
        Elements();
        MouseList();
        Bitmaps();
        return problems_;
    }

private:
    void Problem(const std::string& text) {
        problems_.push_back(text);
        out_ << "  PROBLEM: " << text << "\n";
    }

    // An absent result is cached as well. An unreadable id is therefore loaded, and reported as
    // unreadable, only once.
    std::optional<Bitmap> Picture(uint32_t id) {
        auto found = pictures_.find(id);
        if (found != pictures_.end()) return found->second;
        std::optional<Bitmap> bitmap;
        try {
            bitmap = LoadModuleBitmap(gauge_.library(), id);
        } catch (const std::exception& error) {
            Problem("bitmap " + Hex(id) + " is unreadable: " + error.what());
        }
        pictures_[id] = bitmap;
        return bitmap;
    }

    // The id is marked as used even when the bitmap is missing. The "lacks" problem is reported
    // for every element that names the missing id.
    std::optional<Bitmap> Needed(uint32_t id, const std::string& who) {
        used_.insert(id);
        auto bitmap = Picture(id);
        if (!bitmap) Problem(who + " names bitmap " + Hex(id) + ", which the module lacks");
        return bitmap;
    }

    void Header() {
        LinkageRecord& linkage = gauge_.library().linkage();
        ImportTableRecord& imports = gauge_.library().import_table();
        GaugeHeader& header = gauge_.header();
        out_ << "module " << gauge_.library().path() << "\n";
        out_ << "Linkage: tag " << linkage.tag << ", gauge " << Hex(reinterpret_cast<uintptr_t>(linkage.gauge)) << "\n";
        out_ << "ImportTable: entry_id " << imports.entry_id << "\n";
        out_ << "GaugeHeader: version " << header.version << ", name \"" << gauge_.name() << "\", gauge_size "
             << header.gauge_size << "\n";
        // Each mismatch is reported, and the inspection goes on.
        if (linkage.tag != 19) Problem("Linkage.tag is " + std::to_string(linkage.tag) + ", not 19");
        if (imports.entry_id != 15) Problem("ImportTable.entry_id is " + std::to_string(imports.entry_id) + ", not 15");
        if (header.version != 610) Problem("GaugeHeader.version is " + std::to_string(header.version) + ", not 610");
        // Any number of absent routines gives a single problem.
        if (!header.query || !header.install || !header.initialise || !header.update || !header.generate ||
            !header.draw || !header.kill)
            Problem("GaugeHeader lacks a routine");
        // Only the first slot may hold an element: the root.
        if (header.elements[1]) Problem("GaugeHeader.elements holds more than the root");
    }

    void Elements() {
        out_ << "elements, in drawing order:\n";
        std::vector<ElementHeader*> elements;
        // If the tree cannot be walked, its error message becomes the only element problem, and no
        // elements are listed.
        try {
            elements = ElementsInOrder(gauge_.root());
        } catch (const std::exception& error) {
            Problem(error.what());
            return;
        }
        // The root's bitmap serves only to bound the positions below. When it is absent, positions
        // go unchecked.
        auto root = Picture(gauge_.root()->image_id);
        for (ElementHeader* element : elements) Element(element, root);
    }

    void Element(ElementHeader* element, const std::optional<Bitmap>& root) {
        std::string name = ElementName(gauge_, element);
        out_ << "  " << name << ": " << KindName(element->kind) << ", image " << Hex(element->image_id)
             << ", position " << Point(element->position) << ", offset " << Point(element->offset) << ", flags "
             << Hex(element->image_flags) << (element->failures ? ", failures" : "");
        // The list ends at an entry whose two fields are both zero. The counter stops reading
        // after MaxListEntries + 1 entries when no such entry comes.
        if (element->failures) {
            int count = 0;
            for (FailureRecord* f = element->failures; f->failure || f->action; ++f) {
                out_ << " (" << f->failure << ", " << f->action << ")";
                if (++count > MaxListEntries) {
                    Problem(name + ": failure list has no end");
                    break;
                }
            }
        }
        out_ << "\n";
        if (element->gauge != &gauge_.header()) Problem(name + ": gauge does not point at the gauge header");
        // A position must fall within the root bitmap: for a width of 150, x may run from 0 to
        // 149.
        if (root && (element->position.x < 0 || element->position.y < 0 || element->position.x >= root->width ||
                     element->position.y >= root->height))
            Problem(name + ": position lies outside the root bitmap");
        // Variables with a zero token are skipped.
        for (ModuleVar* var : ElementVariables(element))
            if (var->token) out_ << "    variable " << TokenLabel(var->token) << "\n";

        switch (element->kind) {
        case StaticImageKind:
            Needed(element->image_id, name);
            break;
        case IconKind: {
            auto* icon = As<IconElement>(element);
            out_ << "    image_count " << icon->image_count << (icon->callback ? ", callback" : ", no callback") << "\n";
            if (icon->image_count == 0) Problem(name + ": image_count is 0");
            // An icon's images lie three ids apart: with image_id 0x100 and image_count 3, the ids
            // are 0x100, 0x103 and 0x106. At most 64 are checked.
            for (uint32_t n = 0; n < icon->image_count && n < 64; ++n) Needed(element->image_id + 3 * n, name);
            break;
        }
        case NeedleKind: Needle(*As<NeedleElement>(element), name); break;
        case MovingImageKind: Moving(*As<MovingImageElement>(element), name); break;
        case StringKind: String(*As<StringElement>(element), name); break;
        // An element of unknown kind gets no checks specific to its kind.
        default: Problem(name + ": unknown kind " + std::to_string(element->kind));
        }
    }

    void Needle(NeedleElement& needle, const std::string& name) {
        out_ << "    tip_point " << Point(needle.tip_point) << ", scale_count " << needle.scale_count
             << (needle.callback ? ", callback" : ", no callback") << "\n";
        // Both the listing and the order check stop at MaxListEntries and are skipped when there
        // is no scale.
        for (uint32_t i = 0; needle.scale && i < needle.scale_count && i < MaxListEntries; ++i)
            out_ << "    scale " << i << ": (" << needle.scale[i].x << ", " << needle.scale[i].y << ") "
                 << ExactNumber(needle.scale[i].value) << "\n";
        if (!needle.scale || needle.scale_count == 0) Problem(name + ": no scale");
        // Values must strictly rise, so two equal neighbours are a problem. The negated test also
        // catches NaN.
        for (uint32_t i = 1; needle.scale && i < needle.scale_count && i < MaxListEntries; ++i)
            if (!(needle.scale[i].value > needle.scale[i - 1].value))
                Problem(name + ": scale values do not ascend at entry " + std::to_string(i));
        // The tip is expected mirrored from the bitmap's right edge. For a width of 100 and an
        // offset of (10, 4), it is expected at (100 - 1 - 10, 4) = (89, 4).
        if (auto bitmap = Needed(needle.header.image_id, name)) {
            PixelPoint expected{bitmap->width - 1 - needle.header.offset.x, needle.header.offset.y};
            if (needle.tip_point.x != expected.x || needle.tip_point.y != expected.y)
                Problem(name + ": tip_point " + Point(needle.tip_point) + " does not match the bitmap, " +
                        Point(expected));
        }
    }

    void Moving(MovingImageElement& moving, const std::string& name) {
        out_ << "    range " << ExactNumber(moving.range_min) << " to " << ExactNumber(moving.range_max) << "\n";
        auto strip = Needed(moving.header.image_id, name);
        // The mask is the id three past the strip's. It must match the strip's height and be no
        // wider than the strip.
        auto mask = Needed(moving.header.image_id + 3, name + " (mask)");
        if (strip && mask && (mask->height != strip->height || mask->width > strip->width))
            Problem(name + ": the mask does not fit the strip");
        // Equal bounds are rejected as well, and so is NaN.
        if (!(moving.range_max > moving.range_min)) Problem(name + ": range_max is not above range_min");
    }

    void String(StringElement& text, const std::string& name) {
        // strnlen stops at the field's size. A length equal to that size means no terminator, and
        // only the field itself is printed.
        size_t font_length = strnlen(text.font_name, sizeof text.font_name);
        out_ << "    box " << text.box_width << " x " << text.box_height << ", max_chars " << text.max_chars
             << ", font \"" << std::string(text.font_name, font_length) << "\" " << text.font_weight << ", colours "
             << Hex(text.text_colour) << " on " << Hex(text.background_colour) << ", highlight "
             << Hex(text.highlight_colour) << ", format " << Hex(text.format) << "\n";
        if (text.header.image_id != NoImage) Problem(name + ": a text names a bitmap");
        if (font_length == sizeof text.font_name) Problem(name + ": font_name is not terminated");
        if (text.max_chars == 0) Problem(name + ": max_chars is 0");
        if (text.highlights) {
            int count = 0;
            // The list ends at selection 0 with both characters set to -1. Each range needs 0 <=
            // first <= last < max_chars: with max_chars 8, the range 2 to 7 passes and 2 to 8
            // fails.
            for (HighlightRange* range = text.highlights; !(range->selection == 0 && range->first_char == -1 &&
                                                            range->last_char == -1);
                 ++range) {
                out_ << "    highlight " << range->selection << ": " << range->first_char << " to "
                     << range->last_char << "\n";
                if (range->first_char < 0 || range->last_char < range->first_char ||
                    range->last_char >= static_cast<int32_t>(text.max_chars))
                    Problem(name + ": highlight range outside the text");
                if (++count > MaxListEntries) {
                    Problem(name + ": highlight list has no end");
                    break;
                }
            }
        }
    }

    void MouseList() {
        // The list is read from the gauge's header through a fresh install.
        MouseRect* list = gauge_.mouse_list();
        out_ << "mouse list:\n";
        if (!list) {
            Problem("the gauge never handed over a mouse list");
            return;
        }
        int index = 0;
        // If the very first entry is the end marker, the loop is skipped and index stays 0. The
        // group check after the loop then reports it.
        if (list[0].kind != MouseGroupStart) Problem("the mouse list does not start with a group start");
        // The cap bounds how far a list with no end marker is read. On exit, index counts the
        // entries before the end marker.
        for (; index < MaxMouseListEntries && list[index].kind != MouseListEnd; ++index) {
            const MouseRect& area = list[index];
            out_ << "  " << index << ": kind " << area.kind << ", box (" << area.box_x << ", " << area.box_y << ", "
                 << area.box_width << ", " << area.box_height << "), cursor " << area.cursor << ", flags "
                 << Hex(area.mouse_flags) << (area.handler ? ", handler" : "");
            // A name is shown only when the caller learned one for this index and the area is
            // clickable.
            if (static_cast<size_t>(index) < area_names_.size() && area_names_[index].clickable)
                out_ << ": " << area_names_[index].name;
            out_ << "\n";
            // A real area needs a handler, a box with positive width and height, and the
            // primary-click flag. Group markers need nothing, and any other kind is a problem.
            if (area.kind == MouseArea) {
                if (!area.handler) Problem("mouse area " + std::to_string(index) + " has no handler");
                if (area.box_width <= 0 || area.box_height <= 0)
                    Problem("mouse area " + std::to_string(index) + " has an empty box");
                if (!(area.mouse_flags & MousePrimaryClick))
                    Problem("mouse area " + std::to_string(index) + " takes no primary click");
            } else if (area.kind != MouseGroupStart && area.kind != MouseGroupEnd) {
                Problem("mouse entry " + std::to_string(index) + " has unknown kind " + std::to_string(area.kind));
            }
        }
        // Reaching the cap means no end marker was found. Otherwise the entry just before the end
        // must close the group.
        if (index == MaxMouseListEntries) Problem("the mouse list has no end");
        else if (index == 0 || list[index - 1].kind != MouseGroupEnd)
            Problem("the mouse list does not close its group before its end");
    }

    void Bitmaps() {
        out_ << "bitmaps:\n";
        // Ids are fetched through the cache, so a bitmap already reported as unreadable is not
        // reported again here, only skipped.
        for (uint32_t id : ModuleBitmapIds(gauge_.library())) {
            auto bitmap = Picture(id);
            if (!bitmap) continue;
            out_ << "  " << Hex(id) << ": " << bitmap->width << " x " << bitmap->height << ", " << bitmap->bit_count
                 << " bits" << (used_.count(id) ? "" : ", named by no element") << "\n";
        }
    }

    Gauge& gauge_;
    std::ostream& out_;
    const std::vector<AreaName>& area_names_;
    std::vector<std::string> problems_;
    // Bitmaps by id, with nullopt for those missing or unreadable.
    std::map<uint32_t, std::optional<Bitmap>> pictures_;
    // Ids named through Needed, used to flag bitmaps that no element names.
    std::set<uint32_t> used_;
};

}  // namespace

// The caller gets the problem texts, and their count is the number of problems found.
std::vector<std::string> InspectGauge(Gauge& gauge, std::ostream& out, const std::vector<AreaName>& area_names) {
    return Inspection(gauge, out, area_names).Run();
}

}  // namespace panel
