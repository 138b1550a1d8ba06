#include "core/variable_uses.h"

#include <algorithm>

#include "core/element_tree.h"
#include "core/gauge_names.h"

namespace panel {

std::vector<VariableUse> VariablesUsed(Gauge& gauge, const std::vector<ServiceCall>& calls) {
    std::vector<VariableUse> uses;
    auto add = [&](uint32_t token, std::string where) {
        for (const VariableUse& use : uses)
            if (use.token == token && use.where == where) return;
        uses.push_back({token, std::move(where)});
    };
    for (ElementHeader* element : ElementsInOrder(gauge.root()))
        for (ModuleVar* var : ElementVariables(element))
            if (var->token) add(var->token, ElementName(gauge, element));
    for (const ServiceCall& call : calls)
        if ((call.service == "InitialiseVariable" || call.service == "RefreshVariable") && call.args.size() > 1 &&
            call.args[1] != 0)
            if (uint32_t token = static_cast<uint32_t>(call.args[1]);
                std::none_of(uses.begin(), uses.end(), [&](const VariableUse& use) { return use.token == token; }))
                add(token, "its own record");
    return uses;
}

}  // namespace panel
