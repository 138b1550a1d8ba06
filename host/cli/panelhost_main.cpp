// panelhost: runs our gauge modules the way the simulator's panel does,
// draws them, scripts them and checks them. This file only finds the verb
// and calls it; each verb is a file of its own (verbs.h).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "core/closest_name.h"
#include "panels/panel_file.h"

namespace {

using panel::cli::Verb;
using panel::cli::VerbWork;

// A usage error from the parser, with a suggestion for a misspelt option or
// command.
int UsageProblem(CLI::App& app, const CLI::ParseError& error) {
    std::string message = error.what();
    std::vector<std::string> names;
    CLI::App* command = app.get_subcommands().empty() ? &app : app.get_subcommands().front();
    for (const CLI::Option* option : command->get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    for (const std::string& extra : command->remaining()) {
        if (std::string closest = panel::ClosestName(extra.substr(0, extra.find('=')), names); !closest.empty()) {
            message += " (did you mean " + closest + "?)";
            break;
        }
    }
    std::fprintf(stderr, "panelhost: %s\nRun with --help for more information.\n", message.c_str());
    return panel::cli::ExitUsage;
}

// A verb's status, unless what it printed could not all be written (a
// full disk, a closed pipe): then that is the problem, never a silent 0.
int Written(int status) {
    std::cout.flush();
    bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed) return status;
    std::fprintf(stderr, "panelhost: cannot write to standard output: %s\n", std::strerror(errno));
    return panel::cli::ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"panelhost: runs our gauge modules the way the simulator's panel does, draws them, scripts them\n"
                 "and checks them. Variables are named as in 'airspeed_knots', 'com_active', 'nav_obs' or\n"
                 "given by token ('0x3D').",
                 "panelhost"};
    app.set_version_flag("--version", std::string("panelhost ") + PANELHOST_VERSION, "Print the version and exit");
    // Paths may begin with '/', also under Wine: no "/option" form.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer(std::string("panelhost COMMAND --help tells more about a command.\n") + panel::cli::ExitStatusText);

    const panel::cli::Invocation invocation{argv[0]};
    std::vector<std::pair<CLI::App*, VerbWork>> verbs;
    for (const Verb& verb : panel::cli::Verbs()) {
        CLI::App* command = app.add_subcommand(verb.name, verb.summary);
        verbs.push_back({command, verb.define(*command, invocation)});
    }

    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return panel::cli::ExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion&) {
        std::printf("panelhost %s\n", PANELHOST_VERSION);
        return 0;
    } catch (const CLI::ParseError& error) {
        return UsageProblem(app, error);
    }
    try {
        for (auto& [command, work] : verbs)
            if (command->parsed()) return Written(work());
        return panel::cli::ExitUsage;
    } catch (const panel::cli::UsageError& error) {
        std::fprintf(stderr, "panelhost: %s\n", error.what());
        return panel::cli::ExitUsage;
    } catch (const panel::PanelError& error) {
        // One problem a line, each "FILE:LINE: problem" as editors read them.
        std::fprintf(stderr, "%s\n", error.what());
        return panel::cli::ExitFailed;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panelhost: %s\n", error.what());
        return panel::cli::ExitFailed;
    }
}
