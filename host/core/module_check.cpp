/*
 * Checks a loaded module's records before the host follows them: the import table, the Linkage
 * routines, the zero-ended list of gauges, each gauge's header and routines, its element tree, and
 * mouse lists. RecordWalk visits them in the host's order and checks each pointer, and the slot it
 * is read from, for lying in the module before reading through it. The first problem is kept in
 * problem_, after which every check returns at once, so each entry point returns that one message
 * or an empty string. Each entry point uses a new walk, so nothing carries over between calls.
 */
#include "core/module_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <map>
#include <set>
#include <vector>

#include "core/element_tree.h"
#include "core/module_loader.h"
#include "core/record_limits.h"

namespace panel {

namespace {

// Follows the records from Linkage as the host will, checking each pointer
// before it is followed.
class RecordWalk {
public:
    explicit RecordWalk(const ModuleLibrary& module) : module_(module) {}

    std::string Run() {
        const LinkageRecord& linkage = module_.linkage();
        // The host writes the services table into ImportTable.
        if (!module_.Writable(&module_.import_table(), sizeof(ImportTableRecord))) {
            problem_ = "ImportTable does not lie in the module's writable data";
            return problem_;
        }
        Code(reinterpret_cast<const void*>(linkage.module_init), "Linkage.module_init", true);
        Code(reinterpret_cast<const void*>(linkage.module_deinit), "Linkage.module_deinit", true);
        if (!Data(linkage.gauge, "Linkage.gauge")) return problem_;
        // The gauges, each header and its tree, up to the list's zero.
        GaugeHeader* const* list = &linkage.gauge;
        std::set<const GaugeHeader*> headers;
        for (int i = 0;; ++i) {
            if (i == MaxGaugesPerModule) {
                problem_ = "Linkage's list of gauges does not end within " + std::to_string(MaxGaugesPerModule) +
                           " entries";
                break;
            }
            // A null slot ends the list with no problem; only slot 0 must be non-null, as checked
            // above.
            if (!Data(&list[i], "Linkage's list of gauges") || !list[i]) break;
            if (!Data(list[i], i == 0 ? "Linkage.gauge" : "Linkage's gauge " + std::to_string(i + 1))) break;
            if (!headers.insert(list[i]).second) {
                problem_ = "Linkage lists one gauge twice";
                break;
            }
            Gauge(*list[i], i);
        }
        return problem_;
    }

    std::string MouseList(const MouseRect* list) {
        // Stops at MouseListEnd, at the first entry outside the module, or after
        // MaxMouseListEntries entries; a null handler is allowed.
        for (int i = 0; i < MaxMouseListEntries && Data(&list[i], "the mouse list") && list[i].kind != MouseListEnd; ++i)
            Code(reinterpret_cast<const void*>(list[i].handler), "mouse area " + std::to_string(i) + "'s handler", true);
        return problem_;
    }

private:
    // A gauge's header, routines and element tree; the first is "the
    // gauge", any other "gauge N" in the messages.
    void Gauge(const GaugeHeader& header, int index) {
        std::string gauge = index == 0 ? "the gauge's" : "gauge " + std::to_string(index + 1) + "'s";
        // Run has checked the header's first byte; checking its last byte as well puts the whole
        // header inside the module.
        if (!module_.Contains(reinterpret_cast<const char*>(&header) + sizeof(GaugeHeader) - 1)) {
            problem_ = gauge + " header runs past the module's end";
            return;
        }
        Data(header.name, gauge + " name");
        // Unlike Linkage's routines, all seven gauge routines must be present.
        for (auto [routine, name] : {std::pair{reinterpret_cast<const void*>(header.query), "query"},
                                     {reinterpret_cast<const void*>(header.install), "install"},
                                     {reinterpret_cast<const void*>(header.initialise), "initialise"},
                                     {reinterpret_cast<const void*>(header.update), "update"},
                                     {reinterpret_cast<const void*>(header.generate), "generate"},
                                     {reinterpret_cast<const void*>(header.draw), "draw"},
                                     {reinterpret_cast<const void*>(header.kill), "kill"}})
            Code(routine, gauge + " " + name + " routine", false);
        // Set before the tree is walked, so element_gauge_ records this gauge as the owner of each
        // element it meets.
        gauge_ = index;
        if (Data(header.elements, gauge + " element list") &&
            Data(header.elements[0], index == 0 ? "the root element" : gauge + " root element"))
            Element(header.elements[0], 0);
    }

    bool Data(const void* pointer, const std::string& what) {
        // Once a problem is found, every later check fails without overwriting it, which keeps the
        // first message.
        if (!problem_.empty()) return false;
        if (pointer && module_.Contains(pointer)) return true;
        problem_ = what + " points outside the module";
        return false;
    }

    // may_be_null lets optional routines such as Linkage's and element callbacks be null; a null
    // required routine gets the same outside-the-module message.
    void Code(const void* pointer, const std::string& what, bool may_be_null) {
        if (!problem_.empty() || (may_be_null && !pointer)) return;
        if (!pointer || !module_.Contains(pointer)) problem_ = what + " points outside the module";
    }

    void Element(ElementHeader* element, int depth) {
        if (!problem_.empty()) return;
        // Depth counts from 0 at the root, so MaxElementDepth levels below it are allowed; an
        // element met too deep, or a second time in the same gauge's tree, gets the circular
        // message.
        if (depth > MaxElementDepth || !seen_.insert(element).second) {
            // The host fills an element's host fields for its gauge: one
            // element in two gauges' trees would be filled twice.
            problem_ = element_gauge_.count(element) && element_gauge_[element] != gauge_
                           ? "an element lies in two gauges' trees"
                           : "the element tree is circular";
            return;
        }
        element_gauge_[element] = gauge_;
        // Elements are numbered in visiting order across the whole module, continuing from one
        // gauge's tree into the next.
        std::string name = "element " + std::to_string(seen_.size() - 1);
        // The host fills an element's host fields: the whole record must
        // lie in the module's writable data.
        size_t size = element->kind == StaticImageKind ? sizeof(StaticImageElement)
                      : element->kind == NeedleKind    ? sizeof(NeedleElement)
                      : element->kind == StringKind    ? sizeof(StringElement)
                      : element->kind == IconKind      ? sizeof(IconElement)
                      : element->kind == MovingImageKind ? sizeof(MovingImageElement)
                                                         : sizeof(ElementHeader);
        if (!module_.Writable(element, size)) {
            problem_ = name + " does not lie in the module's writable data";
            return;
        }
        // Failure lists, scales and highlights are optional and checked only when set.
        if (element->failures) Data(element->failures, name + "'s failure list");
        switch (element->kind) {
        case NeedleKind: {
            auto* needle = As<NeedleElement>(element);
            Code(reinterpret_cast<const void*>(needle->callback), name + "'s callback", true);
            if (needle->scale) Data(needle->scale, name + "'s scale");
            break;
        }
        case IconKind:
            Code(reinterpret_cast<const void*>(As<IconElement>(element)->callback), name + "'s callback", true);
            break;
        case MovingImageKind:
            Code(reinterpret_cast<const void*>(As<MovingImageElement>(element)->callback), name + "'s callback", true);
            break;
        case StringKind: {
            auto* text = As<StringElement>(element);
            for (auto callback : text->source_callbacks)
                Code(reinterpret_cast<const void*>(callback), name + "'s source callback", true);
            Code(reinterpret_cast<const void*>(text->text_callback), name + "'s text callback", true);
            if (text->highlights) Data(text->highlights, name + "'s highlights");
            break;
        }
        default:
            break;
        }
        if (!element->children) return;
        // Every child the host's walk follows, up to the same limit.
        for (int i = 0;; ++i) {
            if (i == MaxChildrenPerElement) {
                problem_ = name + "'s children do not end within " + std::to_string(MaxChildrenPerElement) + " entries";
                return;
            }
            if (!Data(&element->children[i], name + "'s children")) return;
            ElementHeader* child = element->children[i];
            if (!child) return;
            if (!Data(child, name + "'s child " + std::to_string(i))) return;
            Element(child, depth + 1);
        }
    }

    const ModuleLibrary& module_;
    // Every element met so far in any gauge of this walk.
    std::set<const ElementHeader*> seen_;
    std::map<const ElementHeader*, int> element_gauge_;  // whose tree an element was met in
    int gauge_ = 0;                                       // the gauge being walked
    // Empty until the first problem is found.
    std::string problem_;
};

}  // namespace

// An empty result means no problem was found.
std::string RecordProblem(const ModuleLibrary& module) {
    return RecordWalk(module).Run();
}

std::string MouseListProblem(const ModuleLibrary& module, const MouseRect* list) {
    return RecordWalk(module).MouseList(list);
}

}  // namespace panel
