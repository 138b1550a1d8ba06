/*
 * Gathers a gauge's variable tokens from its elements' bindings and from its initialise and
 * refresh service calls, and returns each token and element pair once.
 */
#include "core/variable_uses.h"

#include <algorithm>

#include "core/element_tree.h"

namespace panel {

std::vector<VariableUse> VariablesUsed(Gauge& gauge, const std::vector<ServiceCall>& calls) {
    std::vector<VariableUse> uses;
    // A linear duplicate check keeps the pairs unique and in first-seen order.
    auto add = [&](uint32_t token, ElementHeader* element) {
        for (const VariableUse& use : uses)
            if (use.token == token && use.element == element) return;
        uses.push_back({token, element});
    };
    for (ElementHeader* element : ElementsInOrder(gauge.root()))
        for (ModuleVar* var : ElementVariables(element))
            if (var->token) add(var->token, element);
    for (const ServiceCall& call : calls)
        if ((call.service == Service::InitialiseVariable || call.service == Service::RefreshVariable) && call.args.size() > 1 &&
            call.args[1] != 0)
            if (uint32_t token = static_cast<uint32_t>(call.args[1]);
                std::none_of(uses.begin(), uses.end(), [&](const VariableUse& use) { return use.token == token; }))
                add(token, nullptr);
    return uses;
}

}  // namespace panel
