#include "cli/Command.h"

namespace cli {

std::vector<std::unique_ptr<Command>> Verbs() {
    std::vector<std::unique_ptr<Command>> verbs;
    verbs.push_back(MakeSearchCommand());
    verbs.push_back(MakeCategoryCommand());
    verbs.push_back(MakePortCommand());
    verbs.push_back(MakeAdmCommand());
    return verbs;
}

std::string UsageErrorText(const CLI::ParseError& error) {
    std::string text = error.what();
    if (text.rfind(": ", 0) == 0) {
        text.erase(0, 2);
    }
    // One line, whatever the parser put in.
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

} // namespace cli
