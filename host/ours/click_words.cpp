/*
 * Turns the difference between two Scenes, and the key events sent between them, into a short
 * phrase naming what a click did. Sent events take precedence: a radio-set event becomes a swap, a
 * step or a plain set, and any other event is named from a table or by its number. Without events,
 * the first of our own elements that toggled or changed names the click. Failing that, every
 * changed text and every shown or hidden element is listed, and after that every host variable
 * whose value differs.
 */
#include "ours/click_words.h"

#include "core/variables.h"
#include "files/number_text.h"

namespace panel {

namespace {

// The host's words for the events it knows.
const std::map<uint32_t, std::string>& EventWords() {
    // Built once, on the first call. An event missing from it is reported by its number.
    static const std::map<uint32_t, std::string> words = {
        {events::ComWholeDown, "COM active: MHz down"},   {events::ComWholeUp, "COM active: MHz up"},
        {events::ComFractionDown, "COM active: kHz down"}, {events::ComFractionUp, "COM active: kHz up"},
        {events::NavWholeDown, "NAV active: MHz down"},   {events::NavWholeUp, "NAV active: MHz up"},
        {events::NavFractionDown, "NAV active: kHz down"}, {events::NavFractionUp, "NAV active: kHz up"},
        {events::CourseDown, "course: down"},             {events::CourseUp, "course: up"},
        {events::Ident, "IDENT"},
    };
    return words;
}

// What the elements of our gauges stand for, most telling first: a click
// is named for the first of them it changes. Another maker's elements go
// by their own names.
struct ElementWords {
    const char* element;
    const char* words;
    const char* shown;   // for an element that a click shows or hides
    const char* hidden;
};
// Order matters here: the first entry a click changed gives the click its name, so the knobs come
// before the read-outs they affect. Entries without a shown word are checked only as texts.
constexpr ElementWords OurElements[] = {
    {"PowerKnobImage", "power", "on", "off"},
    {"StepKnobImage", "COM knob", "pulled, 25 kHz steps", "pushed, 50 kHz steps"},
    {"ComActiveText", "COM active"},
    {"ComStandbyText", "COM standby"},
    {"NavActiveText", "NAV active"},
    {"NavStandbyText", "NAV standby"},
    {"NavModeText", "NAV mode"},
    {"NavNumberText", "course"},
};

// "COM standby: MHz down" for a frequency text that stepped; "NAV mode:
// OBS to RAD" for another text.
std::string TextChange(const std::string& words, const std::string& before, const std::string& after) {
    // For example, "122.50" to "121.50" changes the whole part and gives "COM active: MHz down",
    // and "122.50" to "122.525" gives "kHz up". "045" to "046" has no point, so it gives just
    // "course: up". A text that does not parse falls through to a before-to-after phrase.
    auto old_value = ParseNumber(before), new_value = ParseNumber(after);
    if (old_value && new_value) {
        bool whole = static_cast<long>(*old_value) != static_cast<long>(*new_value);
        bool decimals = before.find('.') != std::string::npos;
        std::string step = decimals ? (whole ? "MHz " : "kHz ") : "";
        return words + ": " + step + (*new_value > *old_value ? "up" : "down");
    }
    return words + ": " + (before.empty() ? "(blank)" : before) + " to " + (after.empty() ? "(blank)" : after);
}

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

bool Blank(const std::string& text) {
    // Also true for an empty text, since it has no character other than a space.
    return text.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string WhatTheClickDid(const Scene& before, const Scene& after, const std::vector<KeyEvent>& sent) {
    auto changed = [&](const std::string& element) {
        auto b = before.texts.find(element), a = after.texts.find(element);
        // A text present in only one scene does not count as a change, and neither does one that
        // goes from spaces to other spaces.
        return b != before.texts.end() && a != after.texts.end() && b->second != a->second &&
               !(Blank(b->second) && Blank(a->second));
    };
    auto toggled = [&](const std::string& element) {
        auto b = before.hidden.find(element), a = after.hidden.find(element);
        return b != before.hidden.end() && a != after.hidden.end() && b->second != a->second;
    };
    std::vector<std::string> parts;
    for (const KeyEvent& event : sent) {
        bool com = event.event == events::SetComActive, nav = event.event == events::SetNavActive;
        if (com || nav) {
            std::string band = com ? "Com" : "Nav", radio = com ? "COM" : "NAV";
            std::string active = band + "ActiveText", standby = band + "StandbyText";
            // Suppose the active frequency is 122.50 and the standby is 124.50. If the standby
            // read-out shows 122.50 after the click, the two frequencies traded places.
            if (changed(standby) && after.texts.at(standby) == before.texts.at(active))
                parts.push_back(radio + ": swap");
            else if (changed(active))
                parts.push_back(TextChange(radio + " active", before.texts.at(active), after.texts.at(active)));
            else
                parts.push_back(radio + " active: set");
            continue;
        }
        auto word = EventWords().find(event.event);
        parts.push_back(word != EventWords().end() ? word->second : "sends event " + std::to_string(event.event));
    }
    // Events outrank everything shown: a click that sent any events is named only by them, in the
    // order they were sent.
    if (!parts.empty()) return Join(parts);

    for (const ElementWords& ours : OurElements) {
        if (ours.shown && toggled(ours.element))
            return std::string(ours.words) + ": " + (after.hidden.at(ours.element) ? ours.hidden : ours.shown);
        if (changed(ours.element))
            return TextChange(ours.words, before.texts.at(ours.element), after.texts.at(ours.element));
    }
    // Reached only when none of our elements changed. Entries come in the maps' order, sorted by
    // element name.
    for (const auto& [element, text] : after.texts)
        if (changed(element)) parts.push_back(TextChange(element, before.texts.at(element), text));
    for (const auto& [element, hidden] : after.hidden)
        if (toggled(element)) parts.push_back(element + (hidden ? " hidden" : " shown"));
    if (!parts.empty()) return Join(parts);

    // Only variables present after the click are walked, so a variable that first appears
    // afterwards counts as changed.
    for (const auto& [token, value] : after.variables) {
        auto was = before.variables.find(token);
        if (was == before.variables.end() || was->second != value) parts.push_back(TokenLabel(token) + " changes");
    }
    return parts.empty() ? "no change seen" : Join(parts);
}


}  // namespace panel
