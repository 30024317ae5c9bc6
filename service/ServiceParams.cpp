// SPDX-License-Identifier: MIT
#include "ServiceParams.h"

#include "TextUtil.h"

namespace tarvkeep {

std::string JoinArguments(int argc, const char *const *argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

std::string DefaultCommand(const std::string &programFolder)
{
    std::string path = programFolder + "/" + kClientExecutable;
    if (path.find_first_of(" \t'\"\\") == std::string::npos)
        return path;
    // Single quotes keep the path one word for the command splitter, and the quote
    // removal of the command line never touches them.
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

std::vector<std::string> SplitItems(const std::string &text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::string::size_type from = 0;
    for (;;) {
        const auto at = text.find(" -", from);
        if (at == std::string::npos) {
            items.push_back(text.substr(from));
            return items;
        }
        items.push_back(text.substr(from, at - from));
        from = at + 2;
    }
}

bool IsSubstringOf(const std::string &value, const char *allowed)
{
    return std::string(allowed).find(value) != std::string::npos;
}

} // namespace

bool RetrieveParams(const std::string &commandText, const std::string &programFolder,
                    ServiceParams &params, std::vector<std::string> *problems)
{
    params = ServiceParams();
    params.command = DefaultCommand(programFolder);

    for (const std::string &item : SplitItems(commandText)) {
        std::string key;
        std::string value;
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            key = item;
        } else {
            key = item.substr(0, eq);
            const auto next = item.find('=', eq + 1);
            value =
                item.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
            std::string unquoted;
            for (char c : value) {
                if (c != '"')
                    unquoted += c;
            }
            value = unquoted;
        }
        key = ToLower(TrimBlanks(key));
        value = TrimBlanks(value);

        if (key == "-install" || key == "-uninstall" || key == "-help" || key == "-start")
            params.Action = key;
        else if (key == "start")
            params.start = ToLower(value);
        else if (key == "account")
            params.account = value;
        else if (key == "password")
            params.password = value;
        else if (key == "dependencies")
            params.dependencies = value;
        else if (key == "displayname")
            params.displayname = value;
        else if (key == "sname")
            params.sname = value;
        else if (key == "command")
            params.command = value;
        else if (key == "process")
            params.process = value;
        else if (key == "timeout")
            params.timeout = value;
        else if (key == "visible")
            params.visible = value;
    }

    bool result = true;
    auto fail = [&](const std::string &why) {
        result = false;
        if (problems)
            problems->push_back(why);
    };
    if (!commandText.empty()) {
        if (params.sname.empty()) {
            fail("The service name (-sname) must not be empty.");
        } else if (params.Action == "-install") {
            if (!params.start.empty() && !IsSubstringOf(params.start, "auto|manual|automatic"))
                fail("The start mode '" + Printable(params.start) +
                     "' is not one of auto, automatic or manual.");
            const std::string visible = ToLower(params.visible);
            if (!visible.empty() && !IsSubstringOf(visible, "yes|no"))
                fail("The visible value '" + Printable(params.visible) + "' is not yes or no.");
            if (params.command.empty())
                fail("The command (-command) must not be empty.");
            if (params.process.empty())
                fail("The process name (-process) must not be empty.");
            if (!params.dependencies.empty())
                params.dependencies += "||";
        }
    }
    return result;
}

std::string UsageText(const std::string &programName)
{
    std::string name = programName;
    const auto slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return "Usage: " + name + " [-install] [-uninstall]\n\n" +
           "-install        Install Tarvio Update Service\n" +
           "-uninstall    Uninstall Tarvio Update Service\n\n";
}

namespace {

bool IsUnitNameChar(char c, bool allowAt)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || (allowAt && c == '@');
}

bool IsPlainName(const std::string &name, bool allowAt)
{
    if (name.empty() || name.size() > 200 || name.find("..") != std::string::npos)
        return false;
    const char first = name.front();
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
          (first >= '0' && first <= '9') || first == '_'))
        return false;
    for (char c : name) {
        if (!IsUnitNameChar(c, allowAt))
            return false;
    }
    return true;
}

} // namespace

bool CheckServiceName(const std::string &sname, std::vector<std::string> &problems)
{
    if (IsPlainName(sname, false))
        return true;
    problems.push_back("The service name '" + Printable(sname) +
                       "' is not usable: use letters, digits, '_', '-', '.' and ':' only, "
                       "starting with a letter, digit or '_', without '..'.");
    return false;
}

bool CheckInstallValues(const ServiceParams &params, std::vector<std::string> &problems)
{
    bool ok = CheckServiceName(params.sname, problems);
    const std::pair<const char *, const std::string *> written[] = {
        {"displayname", &params.displayname},  {"command", &params.command},
        {"process", &params.process},          {"timeout", &params.timeout},
        {"visible", &params.visible},          {"account", &params.account},
        {"dependencies", &params.dependencies}};
    for (const auto &[key, value] : written) {
        if (HasControlChar(*value)) {
            problems.push_back(std::string("The ") + key +
                               " value holds a line break or another control character.");
            ok = false;
        }
    }
    if (!params.account.empty() && !IsPlainName(params.account, false)) {
        problems.push_back("The account '" + Printable(params.account) + "' is not a user name.");
        ok = false;
    }
    for (const std::string &unit : DependencyUnits(params.dependencies)) {
        if (!IsPlainName(unit, true)) {
            problems.push_back("The dependency '" + Printable(unit) + "' is not a service name.");
            ok = false;
        }
    }
    return ok;
}

std::vector<std::string> DependencyUnits(const std::string &dependencies)
{
    std::vector<std::string> units = SplitNonEmpty(dependencies, '|');
    for (std::string &name : units) {
        if (name.find('.') == std::string::npos)
            name += ".service";
    }
    return units;
}

} // namespace tarvkeep
