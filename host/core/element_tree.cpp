/*
 * Walks an element tree depth first, each element before its children, and throws instead of going
 * on when the tree is too deep, repeats an element or has an unterminated child list;
 * ElementsInOrder collects that order, and ElementVariables gives one element's variable slots by
 * its kind.
 */
#include "core/element_tree.h"

#include "core/record_limits.h"

#include <set>
#include <stdexcept>
#include <string>

namespace panel {

namespace {

void Visit(ElementHeader* element, int depth, std::set<ElementHeader*>& seen,
           const std::function<void(ElementHeader*, int)>& visit) {
    if (depth > MaxElementDepth)
        throw std::runtime_error("element tree is deeper than " + std::to_string(MaxElementDepth) + " levels");
    // An element reached a second time, through a cycle or a shared child, ends the walk instead
    // of looping forever.
    if (!seen.insert(element).second)
        throw std::runtime_error("element tree names an element twice");
    visit(element, depth);
    if (!element->children) return;
    // Children are a null-ended pointer array; the count check comes before each visit, so at most
    // MaxChildrenPerElement of them are walked.
    for (int i = 0; element->children[i]; ++i) {
        if (i == MaxChildrenPerElement)
            throw std::runtime_error("an element's children do not end within " +
                                     std::to_string(MaxChildrenPerElement) + " entries");
        Visit(element->children[i], depth + 1, seen, visit);
    }
}

}  // namespace

void VisitElements(ElementHeader* root, const std::function<void(ElementHeader*, int)>& visit) {
    std::set<ElementHeader*> seen;
    if (root) Visit(root, 0, seen, visit);
}

std::vector<ElementHeader*> ElementsInOrder(ElementHeader* root) {
    std::vector<ElementHeader*> elements;
    VisitElements(root, [&](ElementHeader* element, int) { elements.push_back(element); });
    return elements;
}

const char* KindName(uint32_t kind) {
    switch (kind) {
    case StaticImageKind: return "static image";
    case NeedleKind: return "needle";
    case StringKind: return "string";
    case IconKind: return "icon";
    case MovingImageKind: return "moving image";
    default: return "unknown";
    }
}

std::vector<ModuleVar*> ElementVariables(ElementHeader* element) {
    switch (element->kind) {
    case NeedleKind: return {&As<NeedleElement>(element)->source};
    case IconKind: return {&As<IconElement>(element)->source};
    case MovingImageKind: return {&As<MovingImageElement>(element)->source};
    case StringKind: {
        auto* text = As<StringElement>(element);
        // A string element carries three sources; static images and unknown kinds have none.
        return {&text->sources[0], &text->sources[1], &text->sources[2]};
    }
    default: return {};
    }
}

}  // namespace panel
