// SPDX-License-Identifier: MIT
#include "CtlCommandLine.h"

#include "HostsCommandLine.h"
#include "SettingKeys.h"
#include "Version.h"
#include "clsINI.h"

#include <QStringList>

#include <vector>

namespace {

// Turns tarvioctl's arguments into a request, a text to print or one error line, guided by a table
// of commands. ParseCtlArguments settles an empty line and the program's own options, finds the
// command's row and gives the remaining arguments to ParseCommand. The help texts are built from
// the same rows, so an option added to a row is accepted and documented together. Parsing runs no
// command and reads no password: ClientControl::Run, which parses forwarded arguments here too,
// fills the password in afterwards.
const QString Program = QStringLiteral("tarvioctl");

struct OptionSpec
{
    const char *name;      // "--json"
    char shortName;        // 'q', or 0
    const char *valueName; // "NAME" for an option that takes a value, else nullptr
    const char *help;
    // A plain function pointer, so the table's lambdas can capture nothing and write only through
    // the request they are given. It is called each time the option appears, so of two --user
    // options the last wins. For an option without a value, the value is empty.
    void (*apply)(CtlRequest &request, const QString &value);
};

struct CommandSpec
{
    CtlCommand command;
    const char *synopsis; // what follows the command name in its usage line
    const char *argument; // the operands as the command list shows them, or nullptr
    const char *summary;  // its line in the program's command list
    const char *description;
    std::vector<OptionSpec> options;
    // Must be spelled as the option's long name in the table, since ParseCommand and ListTerm
    // compare the two texts.
    const char *requiredOption; // an option the command cannot do without, or nullptr
    // A command with a minimum needs its argument text too, with one word for each required
    // operand: ParseCommand takes the name of a missing operand from there.
    int minOperands = 0;
    int maxOperands = 0; // -1: any number
};

const OptionSpec JsonOption = {"--json", 0, nullptr, "Print JSON for scripts",
                               [](CtlRequest &r, const QString &) { r.json = true; }};

// Every command, in the order the help lists them. The help texts double as the source
// of the manual page, so they follow one layout: a usage line, a description, then
// sections of two-space-indented entries.
const std::vector<CommandSpec> &Commands()
{
    static const std::vector<CommandSpec> commands = {
        {CtlCommand::Status,
         "[--json]",
         nullptr,
         "Show the address, the settings, the hosts and whether a client runs",
         "Shows whether a Tarvio Update client runs on this tarvio.ini, the current\n"
         "address and when it was last checked (known while a client runs), the user name\n"
         "(never the password), the update interval, and each host with its check mark,\n"
         "recorded address and status.",
         {JsonOption},
         nullptr},
        {CtlCommand::Login,
         "--user NAME [--password-stdin]",
         nullptr,
         "Store the account's user name and password",
         "Stores the user name in tarvio.ini and the password in the desktop keyring where\n"
         "one answers (PasswordStore=keyring), else enciphered in tarvio.ini; an enciphered\n"
         "password already there moves into the keyring. The password is asked for on the\n"
         "terminal without echo, or read as the first line of standard input with\n"
         "--password-stdin; it is never taken from the command line, where other users and\n"
         "the shell history would see it.",
         {{"--user", 0, "NAME", "The account's user name",
           [](CtlRequest &r, const QString &value) { r.user = value; }},
          {"--password-stdin", 0, nullptr, "Read the password from standard input",
           [](CtlRequest &r, const QString &) { r.passwordStdin = true; }}},
         "--user"},
        {CtlCommand::Domains,
         "[--fetch] [--json | --quiet]",
         nullptr,
         "List the account's hosts; download them with --fetch",
         "Lists the hosts of tarvio.ini with their check marks and recorded addresses.\n"
         "With --fetch the list is downloaded from the provider first and saved, as the\n"
         "window's \"Get Domain List\" button does; when the provider refuses (a wrong\n"
         "login) or the download fails, the old list is kept and the exit status is 1.",
         {JsonOption,
          {"--fetch", 0, nullptr, "Download the account's host list first",
           [](CtlRequest &r, const QString &) { r.fetch = true; }},
          {"--quiet", 'q', nullptr, "Print the host names alone, one a line",
           [](CtlRequest &r, const QString &) { r.quiet = true; }}},
         nullptr},
        {CtlCommand::Enable,
         "HOST...",
         "HOST...",
         "Check hosts, so that update runs include them",
         "Sets the check mark of each HOST (letter case does not matter), one of the\n"
         "account's or one added with 'tarvioctl hosts add', so that update runs include it,\n"
         "and names each as the list stores it. When a HOST is in neither list, nothing\n"
         "changes. Nothing else in tarvio.ini changes. The provider's error answer that\n"
         "earlier versions stored in place of the hosts cannot be checked.",
         {},
         nullptr,
         1,
         -1},
        {CtlCommand::Disable,
         "HOST...",
         "HOST...",
         "Clear hosts' check marks, so that update runs leave them alone",
         "Clears the check mark of each HOST (letter case does not matter), one of the\n"
         "account's or one added with 'tarvioctl hosts add', so that update runs leave it\n"
         "alone, and names each as the list stores it. When a HOST is in neither list,\n"
         "nothing changes. Nothing else in tarvio.ini changes. Refused while a running\n"
         "client downloads the host list, which sets every check mark anew.",
         {},
         nullptr,
         1,
         -1},
        {CtlCommand::Check,
         "",
         nullptr,
         "Check the address and update the hosts it no longer matches",
         "Detects this machine's Internet address and updates the checked hosts whose\n"
         "recorded address differs, as the timed check does. Prints the status entries of\n"
         "the run; the exit status is 1 when the address is unknown, a checked host is\n"
         "refused by the provider (for as long as it stays refused, its answer quoted) or got\n"
         "no answer, or the host list holds the provider's error answer in place of hosts.\n"
         "A refused host is tried again after 30 minutes, then twice as long each time, up\n"
         "to a day. For cron, a systemd timer or a network dispatcher script.",
         {},
         nullptr},
        {CtlCommand::Update,
         "",
         nullptr,
         "Update every checked host now",
         "Updates every checked host with this machine's Internet address, as the window's\n"
         "\"Update Now\" button does (tarvioctl alone detects the address first): every host\n"
         "that does not resolve to the address yet is sent, a refused host too, and its wait\n"
         "starts over. Prints the status entries of the run; the exit status is 1 as for\n"
         "check.",
         {},
         nullptr},
        {CtlCommand::Get,
         "[KEY]",
         "[KEY]",
         "Show the settings, or the value of one",
         "Shows the settings that 'tarvioctl set' changes, one KEY=VALUE a line as\n"
         "tarvio.ini keeps them, or the value of KEY alone. See tarvio.ini(5).\n"
         "\n"
         "Keys:\n"
         "@KEYS@",
         {},
         nullptr,
         0,
         1},
        {CtlCommand::Set,
         "KEY VALUE",
         "KEY VALUE",
         "Change a setting",
         "Changes one setting in tarvio.ini and nothing else; a running client takes it\n"
         "over at once. Switches take on or off. Checking Firewall raises an interval\n"
         "below 5 to 5, as the window does. See tarvio.ini(5).\n"
         "\n"
         "Keys:\n"
         "@KEYS@",
         {},
         nullptr,
         2,
         2},
        {CtlCommand::Hosts,
         "add|set|remove|list [OPTION]... [NAME]",
         "ACTION [NAME]",
         "Add, change, remove or list the hosts kept at other providers",
         "Keeps hosts at a dynamic-DNS provider of your choice beside the account's\n"
         "downloaded ones: at a server that speaks the dyndns2 protocol, or at any update\n"
         "URL. Each is kept in a section of its own in tarvio.ini (see tarvio.ini(5)), its\n"
         "password where the account's password is kept: the desktop keyring, else\n"
         "tarvio.ini enciphered. Every value is checked before anything is stored; a running\n"
         "client takes the change over at once. The password is asked for on the terminal\n"
         "without echo when --user is given, or read as the first line of standard input\n"
         "with --password-stdin; it is never taken from the command line. The exit status\n"
         "is 2 for a wrong command line, and 1 when add names a host that is there already\n"
         "or set or remove one that is not.\n"
         "\n"
         "Actions:\n"
         "  add NAME               Add the host NAME; --protocol is needed, and with dyndns2\n"
         "                         --server, with url --url\n"
         "  set NAME               Change the options given and nothing else; the host's\n"
         "                         state starts afresh, so a stopped host is sent again\n"
         "  remove NAME            Remove the host and its password\n"
         "  list                   List the hosts with their protocol, server or URL, user,\n"
         "                         families, check mark and status\n",
         {{"--protocol", 0, "PROTOCOL", "dyndns2 or url",
           [](CtlRequest &r, const QString &value) {
               UserHost::Protocol protocol = UserHost::Protocol::Dyndns2;
               if (ParseProtocolName(value, &protocol))
                   r.options.protocol = protocol;
           }},
          {"--server", 0, "SERVER",
           "dyndns2: the provider's host name (a port may\nfollow), or an http or https URL "
           "(without a path\n/nic/update is added)",
           [](CtlRequest &r, const QString &value) { r.options.server = value; }},
          {"--url", 0, "TEMPLATE",
           "url: the update URL, with {address} where the\nIPv4 address goes and {address6} "
           "where the IPv6\none goes; {password} takes the token from the\npassword "
           "(https only)",
           [](CtlRequest &r, const QString &value) { r.options.urlTemplate = value; }},
          {"--success", 0, "WORDS",
           "url: the answer's first words that mean success,\nseparated by commas or blanks, "
           "or /EXPRESSION/\n(default: good, nochg, OK)",
           [](CtlRequest &r, const QString &value) { r.options.success = value; }},
          {"--user", 0, "USER", "The login's user name; the password is asked for",
           [](CtlRequest &r, const QString &value) { r.options.user = value; }},
          {"--password-stdin", 0, nullptr, "Read the password from standard input",
           [](CtlRequest &r, const QString &) { r.passwordStdin = true; }},
          {"--family", 0, "FAMILY", "The addresses to send: ipv4 (the default), ipv6\nor both",
           [](CtlRequest &r, const QString &value) {
               UserHost::Family family = UserHost::Family::IPv4;
               if (ParseFamilyName(value, &family))
                   r.options.family = family;
           }},
          {"--json", 0, nullptr, "list: print JSON for scripts",
           [](CtlRequest &r, const QString &) { r.json = true; }},
          {"--quiet", 'q', nullptr, "list: print the host names alone, one a line",
           [](CtlRequest &r, const QString &) { r.quiet = true; }}},
         nullptr,
         1,
         2},
    };
    return commands;
}

const CommandSpec *FindCommand(const QString &name)
{
    const std::optional<CtlCommand> command = CtlCommandNamed(name);
    for (const CommandSpec &spec : Commands()) {
        if (command == spec.command)
            return &spec;
    }
    return nullptr;
}

bool IsHelp(const QString &argument)
{
    return argument == QLatin1String("-h") || argument == QLatin1String("--help");
}

bool IsVersion(const QString &argument)
{
    return argument == QLatin1String("-V") || argument == QLatin1String("--version");
}

// One entry of a help section: the term in a column of its own (on a line of its own
// when it is too wide), the text beside it; a text of several lines stays in its column.
QString Entry(const QString &term, const QString &text)
{
    // The column includes the indent of two and a gap of at least two, which leaves 21 characters
    // for a term. "-h, --help" makes 12 with its indent and is padded to 25; a term of 22 makes
    // 24, and 24 + 2 exceeds 25, so its text starts on the next line.
    constexpr int Column = 25;
    const QString margin(Column, QLatin1Char(' '));
    QString entry = QStringLiteral("  ") + term;
    entry = entry.size() + 2 > Column ? entry + QLatin1Char('\n') + margin
                                      : entry.leftJustified(Column);
    // The margin follows each line break within the text, and the closing break is added here. A
    // text that ended in a break of its own would leave a line of blanks.
    return entry + QString(text).replace(QLatin1Char('\n'), QLatin1Char('\n') + margin) +
           QLatin1Char('\n');
}

// The keys of get and set as a help section's entries.
QString KeyList()
{
    QString text;
    for (const SettingKey &key : SettingKeys())
        text += Entry(QLatin1String(key.name), QLatin1String(key.help));
    return text;
}

// Gives "-q, --quiet" for an option with a short form and "--user NAME" for one that takes a
// value.
QString OptionTerm(const OptionSpec &option)
{
    QString term = QLatin1String(option.name);
    if (option.shortName)
        term = QStringLiteral("-") + QLatin1Char(option.shortName) + QStringLiteral(", ") + term;
    if (option.valueName)
        term += QLatin1Char(' ') + QLatin1String(option.valueName);
    return term;
}

QString CommandHelp(const CommandSpec &spec)
{
    const QString usage =
        QStringLiteral("Usage: %1 %2 %3")
            .arg(Program, CtlCommandName(spec.command), QLatin1String(spec.synopsis))
            .trimmed();
    const QString description =
        QString::fromLatin1(spec.description).replace(QStringLiteral("@KEYS@"), KeyList());
    // A description that ends in a section of entries already ends its last line.
    const QString gap =
        description.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
    QString text = usage + QLatin1Char('\n') + description + gap + QStringLiteral("Options:\n");
    for (const OptionSpec &option : spec.options)
        text += Entry(OptionTerm(option), QLatin1String(option.help));
    text += Entry(QStringLiteral("-h, --help"), QStringLiteral("Show this help"));
    return text;
}

// A command as the program's help lists it: with its operand and required option.
QString ListTerm(const CommandSpec &spec)
{
    QString term = CtlCommandName(spec.command);
    if (spec.argument)
        term += QLatin1Char(' ') + QLatin1String(spec.argument);
    for (const OptionSpec &option : spec.options) {
        if (spec.requiredOption && QLatin1String(option.name) == QLatin1String(spec.requiredOption))
            term += QLatin1Char(' ') + OptionTerm(option);
    }
    return term;
}

// run is no request: it makes this process the client, or forwards its words to the one
// that runs, as a second copy of the window does.
const char RunTerm[] = "run [shutdown]";
const char RunSummary[] = "Run the client without a window (for servers and services)";
const char RunHelp[] =
    "Usage: tarvioctl run [shutdown]\n"
    "Runs the Tarvio Update client without a window or a tray, for a server or a\n"
    "service. It does the window's work on the same tarvio.ini (the timed check, the\n"
    "checks after network changes, wakes and the home router's announcements, the update\n"
    "runs), and every tarvioctl command reaches it as it reaches the window. The status\n"
    "entries go to standard error (the journal under systemd). It runs until SIGTERM,\n"
    "SIGINT or SIGHUP, or 'tarvioctl run shutdown' (or 'tarvioupdate shutdown'), saving\n"
    "first. It does not start while a client (with or without a window) runs on this\n"
    "tarvio.ini; the exit status is 1 then.\n"
    "\n"
    "Arguments:\n"
    "  shutdown               Stop the running client, after it has saved; without a\n"
    "                         client nothing happens (exit status 0)\n"
    "\n"
    "Options:\n"
    "  -h, --help             Show this help\n";

QString ProgramHelp()
{
    QString text = QStringLiteral(
        "Usage: tarvioctl [--help | --version] [--service[=NAME]] [COMMAND [OPTION]...\n"
        "       [ARGUMENT]...]\n"
        "Sets up and runs Tarvio Update from the command line, without a display: the\n"
        "account, the host list and the check marks, kept in the same tarvio.ini that the\n"
        "window uses, and update runs for cron or a timer; 'tarvioctl run' is the client\n"
        "itself without a window, for servers. While a client runs on that tarvio.ini,\n"
        "every command is handed to it and runs there, whatever runtime folder it was\n"
        "started with: the client that holds tarvio.ini leaves a record of how to reach it\n"
        "in tarvio.ini.lock beside it. Only the client's own user and root may talk to it;\n"
        "anybody else is told which process holds the file, and nothing is changed.\n"
        "Without a command it shows the status.\n\nCommands:\n");
    for (const CommandSpec &spec : Commands())
        text += Entry(ListTerm(spec), QLatin1String(spec.summary));
    text += Entry(QLatin1String(RunTerm), QLatin1String(RunSummary));
    text += QStringLiteral("\nOptions:\n");
    text += Entry(QStringLiteral("-h, --help"),
                  QStringLiteral("Show this help; after a command, the command's help"));
    text += Entry(QStringLiteral("-V, --version"), QStringLiteral("Show the version"));
    text += Entry(QStringLiteral("--service[=NAME]"),
                  QStringLiteral("Before the command: use the tarvio.ini of the service NAME\n"
                                 "(default TarvioUpdate) that tarvkeep installed, as its unit\n"
                                 "gives it (TARVIO_HOME, or its account's home); as root the\n"
                                 "system service, otherwise your user service"));
    text += QStringLiteral("\nExit status:\n");
    text += Entry(QStringLiteral("0"), QStringLiteral("Success"));
    text += Entry(QStringLiteral("1"),
                  QStringLiteral("The operation failed, for example a host not in the list"));
    text += Entry(QStringLiteral("2"), QStringLiteral("A usage or settings error: a wrong command "
                                                      "line, a\ntarvio.ini that cannot be read "
                                                      "or written, or one that\na client of "
                                                      "another user holds"));
    return text;
}

QString KeyNames()
{
    QStringList names;
    for (const SettingKey &key : SettingKeys())
        names << QLatin1String(key.name);
    return names.join(QStringLiteral(", "));
}

// "tarvioctl enable: missing argument HOST (see 'tarvioctl enable --help')".
QString UsageError(const QString &command, const QString &problem)
{
    // Without a command the line names the program alone and points to its general help:
    // "tarvioctl: unknown command 'x' (see 'tarvioctl --help')".
    const QString who = command.isEmpty() ? Program : Program + QLatin1Char(' ') + command;
    // One arg() call with both texts replaces them in a single pass, so a "%1" that the user
    // typed, quoted in the problem, stays as it is. Two chained calls would fill it in.
    return QStringLiteral("%1: %2 (see '%1 --help')").arg(who, problem);
}

// Tabs, line breaks and the other control codes count, blanks do not. An empty text has none, so
// the caller tests for that separately.
bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

CtlParseResult ParseCommand(const CommandSpec &spec, const QStringList &arguments)
{
    const QString where = CtlCommandName(spec.command);
    auto fail = [&](const QString &problem) {
        CtlParseResult result;
        result.error = UsageError(where, problem);
        return result;
    };

    CtlRequest request;
    request.command = spec.command;
    QStringList operands;
    QHash<QString, QString> given;
    bool optionsEnd = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            operands << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (IsHelp(argument)) {
            CtlParseResult result;
            result.output = CommandHelp(spec);
            return result;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const bool isLong = argument.startsWith(QLatin1String("--"));
        const QString name = isLong && equals > 0 ? argument.left(equals) : argument;
        const OptionSpec *option = nullptr;
        for (const OptionSpec &candidate : spec.options) {
            const bool matches = isLong ? name == QLatin1String(candidate.name)
                                        : candidate.shortName && name.size() == 2 &&
                                              name.at(1) == QLatin1Char(candidate.shortName);
            if (matches)
                option = &candidate;
        }
        if (!option)
            return fail(QStringLiteral("unknown option '%1'").arg(name));
        QString value;
        if (option->valueName) {
            if (isLong && equals > 0) {
                value = argument.mid(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments.at(++i);
            } else {
                return fail(QStringLiteral("option '%1' needs a value (%2)")
                                .arg(name, QLatin1String(option->valueName)));
            }
            if (value.isEmpty() || HasControlCharacter(value))
                return fail(QStringLiteral("option '%1' needs a %2 of visible characters")
                                .arg(name, QLatin1String(option->valueName)));
        } else if (isLong && equals > 0) {
            return fail(QStringLiteral("option '%1' takes no value").arg(name));
        }
        option->apply(request, value);
        given.insert(QLatin1String(option->name), value);
    }

    if (spec.requiredOption && !given.contains(QLatin1String(spec.requiredOption)))
        return fail(QStringLiteral("missing option '%1'").arg(QLatin1String(spec.requiredOption)));
    // A name that tarvio.ini would give back changed would log in as somebody else.
    const QString userProblem = clsINI::KeepProblem(request.user);
    if (!request.user.isEmpty() && !userProblem.isEmpty())
        return fail(QStringLiteral("the user name %1; tarvio.ini cannot keep it as given")
                        .arg(userProblem));
    if (request.json && request.quiet)
        return fail(QStringLiteral("--json and --quiet exclude each other"));
    if (operands.size() < spec.minOperands) {
        // "HOST..." or "KEY VALUE": the name of the first operand missing.
        const QStringList names = QString::fromLatin1(spec.argument)
                                      .remove(QStringLiteral("..."))
                                      .split(QLatin1Char(' '));
        return fail(QStringLiteral("missing argument %1").arg(names.value(operands.size())));
    }
    if (spec.maxOperands >= 0 && operands.size() > spec.maxOperands)
        return fail(QStringLiteral("unexpected argument '%1'").arg(operands.at(spec.maxOperands)));
    if (spec.command == CtlCommand::Enable || spec.command == CtlCommand::Disable)
        request.hosts = operands;
    if (spec.command == CtlCommand::Hosts) {
        const QString problem = ReadHostsCommandLine(request, operands, given);
        if (!problem.isEmpty())
            return fail(problem);
    }
    if (spec.command == CtlCommand::Get || spec.command == CtlCommand::Set) {
        request.key = operands.value(0);
        const SettingKey *key = request.key.isEmpty() ? nullptr : FindSettingKey(request.key);
        if (!request.key.isEmpty() && !key) {
            return fail(QStringLiteral("unknown setting '%1'; the settings are %2")
                            .arg(request.key, KeyNames()));
        }
        if (key)
            request.key = QLatin1String(key->name);
        if (spec.command == CtlCommand::Set) {
            const SettingValue value = ParseSettingValue(*key, operands.at(1));
            if (!value.error.isEmpty())
                return fail(QStringLiteral("%1 %2").arg(request.key, value.error));
            request.value = value.stored;
        }
    }

    CtlParseResult result;
    result.request = request;
    return result;
}

// A service name as tarvkeep takes it: ASCII letters, digits, '_', '-', '.' and ':',
// starting with a letter, digit or '_', without "..". Nothing else names a unit file.
bool IsServiceName(const QString &name)
{
    if (name.isEmpty() || name.size() > 200 || name.contains(QStringLiteral("..")) ||
        name.at(0) == QLatin1Char('-') || name.at(0) == QLatin1Char('.') ||
        name.at(0) == QLatin1Char(':'))
        return false;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!plain && !QStringLiteral("_-.:").contains(c))
            return false;
    }
    return true;
}

CtlParseResult ParseServiceThenCommand(const QStringList &arguments)
{
    const QString &first = arguments.first();
    CtlParseResult result;
    const QString name =
        first == QLatin1String("--service") ? QStringLiteral("TarvioUpdate") : first.mid(10);
    if (!IsServiceName(name)) {
        result.error = UsageError({}, QStringLiteral("'%1' is no service name").arg(name));
        return result;
    }
    result = ParseCtlArguments(arguments.mid(1));
    if (result.run) {
        result = {};
        result.error = UsageError({}, QStringLiteral("--service does not go with run: the "
                                                     "service runs its own client"));
        return result;
    }
    if (result.request)
        result.service = name;
    return result;
}

} // namespace

CtlParseResult ParseCtlArguments(const QStringList &arguments)
{
    CtlParseResult result;
    if (arguments.isEmpty()) {
        result.request = CtlRequest();
        return result;
    }
    if (arguments.first() == QLatin1String("--service") ||
        arguments.first().startsWith(QLatin1String("--service=")))
        return ParseServiceThenCommand(arguments);
    const QString &first = arguments.first();
    if (IsHelp(first)) {
        result.output = ProgramHelp();
        return result;
    }
    if (IsVersion(first)) {
        result.output = CtlVersion();
        return result;
    }
    if (first.startsWith(QLatin1Char('-'))) {
        result.error = UsageError({}, QStringLiteral("unknown option '%1'").arg(first));
        return result;
    }
    if (first == QLatin1String("run")) {
        // The words after run are forwarded as typed, as a second copy of the window
        // forwards its command line; only a help option of its own is read here.
        const QStringList words = arguments.mid(1);
        if (words.size() == 1 && IsHelp(words.first()))
            result.output = QLatin1String(RunHelp);
        else
            result.run = words.join(QLatin1Char(' '));
        return result;
    }
    const CommandSpec *spec = FindCommand(first);
    if (!spec) {
        result.error = UsageError({}, QStringLiteral("unknown command '%1'").arg(first));
        return result;
    }
    return ParseCommand(*spec, arguments.mid(1));
}

QString CtlHelp(const QString &command)
{
    if (command == QLatin1String("run"))
        return QLatin1String(RunHelp);
    if (const CommandSpec *spec = FindCommand(command))
        return CommandHelp(*spec);
    return ProgramHelp();
}

QString CtlVersion()
{
    // The version is joined in by the compiler, so TARVIO_VERSION_TEXT has to be a string literal;
    // a variable would not build.
    return QStringLiteral("tarvioctl (Tarvio Update) " TARVIO_VERSION_TEXT "\n");
}
