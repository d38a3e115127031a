#include "cli/help_style.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class CHelpFormatter final : public CLI::Formatter {
public:
    CHelpFormatter() {
        label("Subcommands", "Commands");
        label("SUBCOMMAND", "COMMAND");
        label("Positionals", "Arguments");
    }

    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        if (positional) {
            return option->get_name(true, false);
        }
        std::string names;
        for (const std::string& name : option->get_snames()) {
            names += (names.empty() ? "-" : ", -") + name;
        }
        for (const std::string& name : option->get_lnames()) {
            names += (names.empty() ? "--" : ", --") + name;
        }
        return names;
    }

    std::string make_option_opts(const CLI::Option* option) const override {
        if (!option->get_option_text().empty()) {
            return " " + option->get_option_text();
        }
        // An argument's name is its own placeholder.
        if (option->get_type_size() == 0 || option->get_positional()) {
            return {};
        }
        return " " + Placeholder(*option);
    }

    std::string make_option_desc(const CLI::Option* option) const override {
        std::string description = option->get_description();
        const std::string& fallback = option->get_default_str();
        if (!fallback.empty() && description.find("default") == std::string::npos) {
            description += " (default " + fallback + ")";
        }
        if (option->get_required() && option->nonpositional()) {
            description += " (required)";
        }
        return description;
    }

private:
    // The type name as the option was given it: CLI11 appends ":" and each check's description.
    static std::string Placeholder(const CLI::Option& option) {
        std::string name = option.get_type_name();
        // The checks are only read; Option offers them through a non-const accessor alone.
        auto& checked = const_cast<CLI::Option&>(option);
        std::vector<std::string> checks;
        for (int index = 0;; ++index) {
            try {
                checks.push_back(checked.get_validator(index)->get_description());
            } catch (const CLI::OptionNotFound&) {
                break;
            }
        }
        // Appended in order, so taken off from the last.
        for (auto check = checks.rbegin(); check != checks.rend(); ++check) {
            const std::string suffix = ":" + *check;
            if (!check->empty() && name.ends_with(suffix)) {
                name.erase(name.size() - suffix.size());
            }
        }
        return name;
    }
};

void Style(CLI::App& app, const std::shared_ptr<CHelpFormatter>& formatter) {
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "Print this help and exit");
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("Commands");
        Style(*command, formatter);
    }
}

} // namespace

void ApplyHelpStyle(CLI::App& app) {
    Style(app, std::make_shared<CHelpFormatter>());
}
