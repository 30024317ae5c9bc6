// SPDX-License-Identifier: MIT
#include "ServiceParams.h"

#include "TextUtil.h"

#include <algorithm>

namespace tarvkeep {

// Turns the command line into a ServiceParams and checks that its values can go into a systemd
// unit. JoinArguments drops argv[0] and joins the rest with blanks into one text, which
// RetrieveParams splits again, so the shell's argument boundaries are not kept. RetrieveParams
// judges the syntax and the choices, CheckInstallValues the characters and names, and both collect
// readable reasons for the user. DependencyUnits serves the check here as well as
// ServiceHost::Install, so both see the same unit names.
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
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

// Splits only at a blank followed by a hyphen, before quotes are looked at: a value may hold
// blanks, but not " -", quoted or not. "-install -sname=a b" gives "-install" and "sname=a b".
// Empty text gives no items, and text that ends in " -" gives an empty last one.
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

// The parameter keys, without their hyphen, and the field each one sets.
struct ParameterKey
{
    const char *key;
    // A pointer to the member, so one row in the table is enough for a key to be recognised and
    // stored.
    std::string ServiceParams::*field;
};
const ParameterKey kParameterKeys[] = {
    {"account", &ServiceParams::account},
    {"password", &ServiceParams::password},
    {"dependencies", &ServiceParams::dependencies},
    {"displayname", &ServiceParams::displayname},
    {"sname", &ServiceParams::sname},
    {"start", &ServiceParams::start},
    {"command", &ServiceParams::command},
    {"process", &ServiceParams::process},
    {"timeout", &ServiceParams::timeout},
    {"visible", &ServiceParams::visible},
    {"credential", &ServiceParams::credential},
};
// "start" is also a parameter key: RetrieveParams takes it as the action in first place and as the
// start mode anywhere later.
const char *const kActions[] = {"install", "uninstall", "start", "help"};

const ParameterKey *FindParameter(const std::string &key)
{
    for (const ParameterKey &known : kParameterKeys) {
        if (key == known.key)
            return &known;
    }
    return nullptr;
}

bool IsActionName(const std::string &name)
{
    for (const char *action : kActions) {
        if (name == action)
            return true;
    }
    return false;
}

// The action whose name starts with the given text, or empty for none or several.
std::string ActionStartingWith(const std::string &start)
{
    std::string found;
    for (const std::string action : kActions) {
        // Two letters are the least for a suggestion: "i" gets none, "in" leads to install.
        if (start.size() >= 2 && action.rfind(start, 0) == 0) {
            if (!found.empty())
                return {};
            found = action;
        }
    }
    return found;
}

// Why the first word is not an action, with the likely intent when one is plain.
std::string UnknownAction(const std::string &key)
{
    // For an empty key or one of hyphens only, the search gives npos. The minimum turns that into
    // the length, because substr throws when its start lies beyond the end.
    const std::string bare = key.substr(std::min(key.find_first_not_of('-'), key.size()));
    std::string why = "Unknown action '" + Printable(key) + "'";
    // A doubled hyphen also ends up here: --install is no action, but its bare form matches
    // install and the message proposes -install.
    const std::string meant = ActionStartingWith(bare);
    if (!meant.empty())
        return why + "; write -" + meant + ".";
    if (FindParameter(bare))
        return why + ": the action comes first, as in -install -" + bare + "=...";
    return why + ".";
}

// A time-out for the unit: empty, -1 (no limit) or a whole number of seconds that fits
// the run's 16-bit reading.
bool IsTimeoutValue(const std::string &value)
{
    if (value.empty() || value == "-1")
        return true;
    // Both tests must come before stol: the length keeps the number from overflowing, and the
    // digits leave nothing it could throw on. Leading zeros count towards the length, so 00030
    // passes and 000030 does not.
    if (value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stol(value) <= 32767;
}

} // namespace

// Returns false when an item or a value is refused, and params is overwritten even then. The
// reasons are added to problems, which may be null when the caller needs only the result.
bool RetrieveParams(const std::string &commandText, const std::string &programFolder,
                    ServiceParams &params, std::vector<std::string> *problems)
{
    // The reset comes first, since it would wipe the default command set after it.
    params = ServiceParams();
    params.command = DefaultCommand(programFolder);

    bool result = true;
    auto fail = [&](const std::string &why) {
        result = false;
        if (problems)
            problems->push_back(why);
    };
    // Only the first item keeps its hyphen: it is the action. Every later one is a
    // parameter; a second action or a key of no meaning would be lost without a word.
    bool first = true;
    for (const std::string &item : SplitItems(commandText)) {
        std::string key;
        std::string value;
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            key = item;
        } else {
            key = item.substr(0, eq);
            // The value ends at a second '=' and the rest of the item is dropped: "sname=a=b"
            // gives "a".
            const auto next = item.find('=', eq + 1);
            value =
                item.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
            std::string unquoted;
            // Double quotes are removed wherever they stand in the value, not only around it.
            for (char c : value) {
                if (c != '"')
                    unquoted += c;
            }
            value = unquoted;
        }
        key = ToLower(TrimBlanks(key));
        // Trimmed after the quotes are gone, so blanks just inside them go too: "sname=" a ""
        // gives "a".
        value = TrimBlanks(value);

        if (first) {
            first = false;
            if (key == "--help" || key == "-h")
                key = "-help";
            // The action is stored with its hyphen, and the comparison with "-install" below
            // relies on that.
            if (key.size() > 1 && key[0] == '-' && IsActionName(key.substr(1)))
                params.Action = key;
            else
                fail(UnknownAction(key));
        } else if (const ParameterKey *known = FindParameter(key)) {
            // A repeated key overwrites the earlier value. A key without '=' stores the empty
            // text, so a bare -command clears the default and an install is then refused. The
            // start mode is lowered for the comparison below.
            params.*(known->field) = key == "start" ? ToLower(value) : value;
            // A switch: -credential alone turns it on.
            if (key == "credential")
                params.credential = eq == std::string::npos ? "yes" : ToLower(value);
        } else if (IsActionName(key)) {
            // Reached by install, uninstall and help only: a later "start" has already been found
            // as a parameter.
            fail("Give one action, as the first word: -" + key + " follows another action.");
        } else {
            fail("Unknown parameter '-" + Printable(key) + "'.");
        }
    }
    // Values are judged only when every item was understood, so one misread item does not bring
    // further complaints about values.
    if (!result)
        return false;

    // Checked whatever the action is, so even -help fails together with an empty -sname=.
    if (params.sname.empty()) {
        fail("The service name (-sname) must not be empty.");
    } else if (params.Action == "-install") {
        // The remaining checks are for an install only: -uninstall -timeout=x passes.
        if (!params.start.empty() && params.start != "auto" && params.start != "automatic" &&
            params.start != "manual")
            fail("The start mode '" + Printable(params.start) +
                 "' is not one of auto, automatic or manual.");
        if (!params.credential.empty() && params.credential != "yes" && params.credential != "no")
            fail("The credential value '" + Printable(params.credential) + "' is not yes or no.");
        // Lowered for the comparison only; params.visible keeps the letter case it was given in.
        const std::string visible = ToLower(params.visible);
        if (!visible.empty() && visible != "yes" && visible != "no")
            fail("The visible value '" + Printable(params.visible) + "' is not yes or no.");
        if (params.command.empty())
            fail("The command (-command) must not be empty.");
        if (params.process.empty())
            fail("The process name (-process) must not be empty.");
        if (!IsTimeoutValue(params.timeout))
            fail("The timeout '" + Printable(params.timeout) +
                 "' is not a whole number of seconds from -1 to 32767.");
        // The empty pieces this adds do not become units, as DependencyUnits drops them: "a|b||"
        // still gives two.
        if (!params.dependencies.empty())
            params.dependencies += "||";
    }
    return result;
}

std::string ProgramBaseName(const std::string &programPath)
{
    const auto slash = programPath.rfind('/');
    return slash == std::string::npos ? programPath : programPath.substr(slash + 1);
}

std::string UsageText(const std::string &programName)
{
    const std::string name = ProgramBaseName(programName);
    // Eight is the length of "Usage: " plus the blank after the name, so the other actions line up
    // under -install.
    const std::string indent(name.size() + 8, ' ');
    return "Usage: " + name + " -install [-PARAMETER=VALUE]...\n" + //
           indent + "-uninstall [-sname=NAME]\n" +                  //
           indent +
           "-help\n"
           "\n"
           "Makes Tarvio Update a systemd service: a system service as root, a user\n"
           "service otherwise. The service's unit runs " +
           name +
           " -start -sname=NAME.\n"
           "\n"
           "Actions:\n"
           "  -install              Install Tarvio Update Service and start it\n"
           "  -uninstall            Stop and uninstall Tarvio Update Service\n"
           "  -help                 Show this help\n"
           "\n"
           "Parameters of -install (-uninstall takes -sname only):\n"
           "  -sname=NAME           service name (default TarvioUpdate)\n"
           "  -displayname=TEXT     display name (default \"Tarvio Update\")\n"
           "  -start=auto|manual    start with the machine or the session, or only on\n"
           "                        request (default auto)\n"
           "  -command=COMMAND      the client's command line (default: tarvioupdate\n"
           "                        beside " +
           name +
           ")\n"
           "  -process=NAME         the client's program name (default tarvioupdate)\n"
           "  -timeout=SECONDS      how long to wait after starting the client, and at a\n"
           "                        stop for its shutdown (-1: no limit at the start;\n"
           "                        default: no wait at the start, 30 at a stop)\n"
           "  -dependencies=A|B     units the service needs, started before it\n"
           "  -account=USER         the user a system service runs as (root only;\n"
           "                        default: a user systemd makes for it)\n"
           "  -visible=yes|no       kept for compatibility\n"
           "  -password=TEXT        accepted for compatibility and ignored\n"
           "  -credential           read the Tarvio Update account's password from standard\n"
           "                        input (asked without echo on a terminal) and hand it to\n"
           "                        the client as the systemd credential \"password\"\n"
           "                        (encrypted with systemd-creds for a system service)\n"
           "\n"
           "The proxy variables of the installing user (http_proxy, https_proxy,\n"
           "all_proxy, no_proxy and their upper-case forms) are passed on to the service.\n";
}

namespace {

// Plain ASCII ranges, so the result does not depend on the locale and bytes of other letters are
// refused. A slash is refused too, which keeps a path built from the name inside its folder.
bool IsUnitNameChar(char c, bool allowAt)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || (allowAt && c == '@');
}

bool IsPlainName(const std::string &name, bool allowAt)
{
    // With at most 200 characters, the suffixes that ServiceHost appends, such as ".environment",
    // still fit into a file name of 255 bytes.
    if (name.empty() || name.size() > 200 || name.find("..") != std::string::npos)
        return false;
    const char first = name.front();
    // A leading hyphen would make systemctl read the name as an option, and a leading dot would
    // hide the files named after it.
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
    // A bad name does not end the check: the user gets all problems in one go.
    bool ok = CheckServiceName(params.sname, problems);
    const std::pair<const char *, const std::string *> written[] = {
        {"displayname", &params.displayname},  {"command", &params.command},
        {"process", &params.process},          {"timeout", &params.timeout},
        {"visible", &params.visible},          {"account", &params.account},
        {"dependencies", &params.dependencies}};
    for (const auto &[key, value] : written) {
        // Values such as the display name are written into the unit as one line each, where a line
        // break would begin another setting.
        if (HasControlChar(*value)) {
            problems.push_back(std::string("The ") + key +
                               " value holds a line break or another control character.");
            ok = false;
        }
    }
    // An empty account is allowed: ServiceHost::Install then writes DynamicUser=yes.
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
        // Any dot counts as a unit type already given: "network.target" stays as it is, while
        // "postgresql" becomes "postgresql.service".
        if (name.find('.') == std::string::npos)
            name += ".service";
    }
    return units;
}

} // namespace tarvkeep
