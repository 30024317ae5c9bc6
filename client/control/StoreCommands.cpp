// SPDX-License-Identifier: MIT
#include "StoreCommands.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "EngineTexts.h"
#include "HostCommands.h"
#include "HostPasswords.h"
#include "IPv4Address.h"
#include "LogEntries.h"
#include "PasswordKeeper.h"
#include "ServerSettings.h"
#include "SettingKeys.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "StatusLog.h"
#include "UserHostList.h"
#include "UserHostsView.h"
#include "clsINI.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString Quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// "'a' is" or "'a' and 'b' are": the subject of a sentence about the hosts.
QString QuotedList(const QStringList &hosts)
{
    QStringList quoted;
    for (const QString &host : hosts)
        quoted << Quoted(host);
    if (quoted.size() == 1)
        return quoted.first() + QStringLiteral(" is");
    // Three hosts give "'a', 'b' and 'c' are". The list must hold at least one host, since
    // takeLast needs an element to take.
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
           QStringLiteral(" are");
}

// Takes an array or an object; another kind of value would come out as an empty object. The
// indented form ends with its own line break, so callers add none.
QString Json(const QJsonValue &value)
{
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

// Whether an address that the client or tarvio.ini holds is one: neither empty (none
// detected or recorded yet) nor the unknown address that a failed detection leaves.
bool IsKnownAddress(const QString &address)
{
    return !address.isEmpty() && address != UnknownAddress;
}

// An address that is not known (none recorded, or a failed detection's) is null for a
// script, never an address it could take for real.
QJsonValue AddressJson(const QString &address)
{
    if (!IsKnownAddress(address))
        return QJsonValue::Null;
    return address;
}

QJsonValue TextOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The interval as a number; null when the stored text is none the window would take.
QJsonValue IntervalJson(const QString &text)
{
    const std::optional<int> minutes = ParseUpdateInterval(text);
    return minutes ? QJsonValue(*minutes) : QJsonValue(QJsonValue::Null);
}

QJsonValue AttemptTimeJson(const QDateTime &when)
{
    if (!when.isValid())
        return QJsonValue::Null;
    // Attempts are given in UTC, as in 2027-03-01T10:05:00Z, unlike the last check, which keeps
    // its local offset.
    return when.toUTC().toString(Qt::ISODate);
}

QJsonArray DomainsJson(const DomainList &domains)
{
    QJsonArray array;
    for (int row = 0; row < domains.count(); ++row) {
        const DomainEntry &entry = domains.at(row);
        const HostState &state = entry.state;
        // The keys "address" and "confirmed_address" are filled from the same field. Texts and
        // times without a value become null, so the set of keys is the same for each host.
        array.append(
            QJsonObject{{QStringLiteral("domain"), entry.domain},
                        {QStringLiteral("enabled"), entry.enabled},
                        {QStringLiteral("address"), AddressJson(entry.currentIp)},
                        {QStringLiteral("status"), TextOrNull(entry.status)},
                        {QStringLiteral("state"), TextOrNull(HostOutcomeName(state.outcome))},
                        {QStringLiteral("confirmed_address"), AddressJson(entry.currentIp)},
                        {QStringLiteral("last_attempt"), AttemptTimeJson(state.lastAttempt)},
                        {QStringLiteral("next_attempt"), AttemptTimeJson(state.nextAttempt)},
                        {QStringLiteral("answer"), TextOrNull(state.answer)}});
    }
    return array;
}

// A host that may not be updated is left out even if its last attempt failed, so the count covers
// only hosts that an update would try.
int HostsNotUpdated(const DomainList &domains)
{
    int count = 0;
    for (int row = 0; row < domains.count(); ++row)
        count += IsUpdatable(domains.at(row)) && domains.at(row).state.notUpdated() ? 1 : 0;
    return count;
}

// One line a host: check mark, name, recorded address and status in columns; with
// attempts, a line below each host that had one says how it ended.
QString DomainsText(const DomainList &domains, bool withAttempts = false)
{
    // A first pass finds the longest name, so that the columns after it line up in the second.
    qsizetype width = 0;
    for (int row = 0; row < domains.count(); ++row)
        width = std::max(width, domains.at(row).domain.size());
    QString text;
    for (int row = 0; row < domains.count(); ++row) {
        const DomainEntry &entry = domains.at(row);
        // 15 is the length of the longest IPv4 address, 255.255.255.255. A host without a status
        // would end in padding, which the trimming below removes; the front is unaffected because
        // the line starts with a bracket.
        QString line = (entry.enabled ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                       entry.domain.leftJustified(width) + QStringLiteral("  ") +
                       entry.currentIp.leftJustified(15) + QStringLiteral("  ") + entry.status;
        text += line.trimmed() + QLatin1Char('\n');
        if (withAttempts && entry.state.outcome != HostOutcome::None)
            text += QStringLiteral("    ") + HostAttemptText(entry.state) + QLatin1Char('\n');
    }
    return text;
}

QString ClientText(ClientState client)
{
    switch (client) {
    case ClientState::Running:
        return QStringLiteral("running");
    case ClientState::NotRunning:
        return QStringLiteral("not running");
    case ClientState::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Three answers for a script: true, false, or null when it could not be told whether a client
// runs.
QJsonValue ClientJson(ClientState client)
{
    if (client == ClientState::Unknown)
        return QJsonValue::Null;
    return client == ClientState::Running;
}

// The address as the header of the window shows it, and what stands in for it when no
// check is known: tarvio.ini keeps none, only a running client knows.
// The router: null or "unknown" outside the running client.
QJsonValue RouterJson(const std::optional<RouterInfo> &router)
{
    if (!router)
        return QJsonValue::Null;
    // The order matters: an empty protocol means "off" only once the router search has started,
    // before that it is "pending". A protocol text of "none" is passed on as it is.
    const QString protocol = !router->started             ? QStringLiteral("pending")
                             : router->protocol.isEmpty() ? QStringLiteral("off")
                                                          : router->protocol;
    return QJsonObject{{QStringLiteral("protocol"), protocol},
                       {QStringLiteral("public_address"), router->publicAddress.isEmpty()
                                                              ? QJsonValue::Null
                                                              : QJsonValue(router->publicAddress)},
                       {QStringLiteral("announces"), router->announces}};
}

QString RouterText(const std::optional<RouterInfo> &router)
{
    if (!router)
        return QStringLiteral("unknown (only the running client asks it)");
    // Same order of tests as in RouterJson: without this one first, a search that has not begun
    // would be reported as turned off.
    if (!router->started)
        return QStringLiteral("not asked yet");
    if (router->protocol.isEmpty())
        return QStringLiteral("not asked (turned off)");
    if (router->protocol == QLatin1String("none"))
        return QStringLiteral("none found");
    return QStringLiteral("%1, %2, %3")
        .arg(router->protocol,
             router->publicAddress.isEmpty() ? QStringLiteral("address unknown")
                                             : router->publicAddress,
             router->announces ? QStringLiteral("announces changes")
                               : QStringLiteral("asked every 30 s"));
}

QString CurrentIpText(const ClientInfo &client)
{
    if (IsKnownAddress(client.currentIp))
        return client.currentIp;
    // Not empty, yet not known either: this is the address that a failed detection leaves, so it
    // is shown together with the reason. Empty means no detection has been recorded, and the text
    // then depends on whether a client runs.
    if (!client.currentIp.isEmpty())
        return client.currentIp + QStringLiteral(" (the last detection failed)");
    return client.state == ClientState::Running
               ? QStringLiteral("unknown: the client has not checked yet")
               : QStringLiteral("unknown: no check has been recorded (only a running client "
                                "keeps it)");
}

QString CurrentIPv6Text(const ClientInfo &client)
{
    if (!client.currentIPv6.isEmpty())
        return client.currentIPv6;
    return client.state == ClientState::Running
               ? QStringLiteral("unknown: none found yet")
               : QStringLiteral("unknown: no check has been recorded (only a running client "
                                "keeps it)");
}

// Whether an added host is sent an IPv6 address.
bool UsesIPv6(const UserHostList &hosts)
{
    for (int row = 0; row < hosts.count(); ++row) {
        if (hosts.at(row).host.sendsIPv6())
            return true;
    }
    return false;
}

QString LastCheckText(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("none recorded");
}

QJsonValue LastCheckJson(const QDateTime &when)
{
    if (!when.isValid())
        return QJsonValue::Null;
    // Qt writes no offset for a plain local time. Converting to the same offset as a fixed one
    // keeps the clock time and adds it, as in 2027-03-01T12:05:00+02:00.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

// m_account is not set here. While it is null, Login and SetEnabled work on tarvio.ini through
// m_ini; once it is set, they change that store's login and added hosts instead.
StoreCommands::StoreCommands(clsINI &ini, const AppPaths &paths) : m_ini(ini), m_paths(paths) {}

// Reading commands load tarvio.ini into local objects, so an answer shows the file as it is at
// that moment and nothing is carried over to the next command. What a file cannot tell, such as
// the current address or the router, comes in with client. Changing commands are passed on to
// their own methods, which do their own loading.
CtlResult StoreCommands::Run(const CtlRequest &request, const ClientInfo &client)
{
    switch (request.command) {
    case CtlCommand::Status:
    case CtlCommand::Domains: {
        CtlResult result;
        Settings settings;
        DomainList domains;
        PasswordEntry entry = PasswordEntry::None;
        // On false, Load has already put the failure into result.
        if (!Load(&settings, &domains, result, &entry))
            return result;
        // The answer only needs to know where the password comes from: the process environment is
        // searched for an override, and the entry that Load found in the file is weighed with it.
        const PasswordOrigin password =
            OriginOf(FindPasswordOverride(QProcessEnvironment::systemEnvironment()), entry);
        StatusLog log;
        // A temporary store over the local objects. It is declared after them and is therefore
        // destroyed before them.
        ClientStore store(m_ini, settings, domains, log);
        // Where each added host's password is, as tarvio.ini's entries say.
        HostPasswords hostPasswords(m_ini, settings, log, nullptr);
        // Only Status shows the added hosts, so Domains neither loads them nor warns about their
        // sections.
        if (request.command == CtlCommand::Status && QFileInfo::exists(m_paths.iniFile))
            HostCommands::Load(store, m_paths.iniFile, result);
        const CtlResult shown =
            request.command == CtlCommand::Status
                ? ShowStatus(request, client, m_paths, password, settings,
                             LoadServerSettings(m_ini), domains, store.userHosts(), hostPasswords)
                : ShowDomains(request, domains);
        // Appended and not assigned, because result may already carry warnings about damaged
        // values.
        result.append(shown);
        return result;
    }
    case CtlCommand::Login:
        return Login(request);
    case CtlCommand::Enable:
        return SetEnabled(request, true);
    case CtlCommand::Disable:
        return SetEnabled(request, false);
    case CtlCommand::Get: {
        CtlResult result;
        Settings settings;
        // No host list is asked for, so problems in its entries raise no warnings in an answer
        // about settings.
        if (!Load(&settings, nullptr, result))
            return result;
        result.append(ShowSettings(request, settings, LoadServerSettings(m_ini)));
        return result;
    }
    case CtlCommand::Set:
        return Set(request);
    // Named one by one and not caught by a default, so that a compiler which checks enum switches
    // points here when a command is added.
    case CtlCommand::Check:
    case CtlCommand::Update:
    case CtlCommand::Hosts:
        break;
    }
    return CtlResult::failure(ExitUsage, QStringLiteral("this command is not run over tarvio.ini "
                                                        "alone"));
}

// Fills whichever of settings and domains is not null, and leaves m_ini opened on the file for the
// caller's later reads and writes. False means the file exists but cannot be read, and result is
// then replaced by the failure.
bool StoreCommands::Load(Settings *settings, DomainList *domains, CtlResult &result,
                         PasswordEntry *entry)
{
    const QString &path = m_paths.iniFile;
    // A missing file is no error: the caller's objects keep their defaults. Returning before
    // OpenSettingsFile also matters because that call makes a missing file, which a command that
    // only reads should not cause.
    if (!QFileInfo::exists(path))
        return true;
    // Opened once just to learn whether it can be read and, if not, the system's reason for the
    // message.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        result = CtlResult::failure(
            ExitUsage, QStringLiteral("cannot read %1: %2").arg(path, probe.errorString()));
        return false;
    }
    OpenSettingsFile(m_ini, path);
    QStringList problems;
    if (settings)
        problems += LoadSettings(m_ini, *settings, entry);
    if (domains)
        problems += LoadDomainList(m_ini, *domains);
    // Damaged values are loaded as far as they go; the rest of the answer still holds.
    for (const QString &problem : problems)
        result.addWarning(path + QStringLiteral(": ") + problem);
    return true;
}

// Gives back the first requested name that matches an error row, as it was typed and with letter
// case ignored. No value means no match, but also a file that could not be read, so a caller that
// must tell the two apart has to load the file first, as SetEnabled does.
std::optional<QString> StoreCommands::FindStoredErrorRow(const QStringList &hosts)
{
    // The rows alone are wanted: problems of other entries are for the reading commands.
    CtlResult unused;
    DomainList stored;
    if (!Load(nullptr, &stored, unused))
        return std::nullopt;
    for (const QString &host : hosts) {
        for (int row = 0; row < stored.count(); ++row) {
            if (IsErrorRow(stored.at(row)) &&
                stored.at(row).domain.compare(host, Qt::CaseInsensitive) == 0)
                return host;
        }
    }
    return std::nullopt;
}

// Turns collected write errors into a failed answer and does nothing when there are none. Call it
// after the success text is in place, since it is what withdraws that text.
void StoreCommands::ReportWriteErrors(const QStringList &errors, CtlResult &result) const
{
    if (errors.isEmpty())
        return;
    // The first error names the cause; the later ones repeat it for each step.
    result.exitCode = ExitUsage;
    // Login and Set compose their success message before the outcome of the write is judged; it
    // must not be printed next to the error.
    result.out.clear();
    result.addError(QStringLiteral("tarvio.ini was not changed: ") + errors.first());
}

// Builds the answer from its arguments alone and reads no member, so the caller decides which
// store and which client state are shown.
CtlResult StoreCommands::ShowStatus(const CtlRequest &request, const ClientInfo &client,
                                    const AppPaths &paths, const PasswordOrigin &password,
                                    const Settings &settings, const ServerSettings &servers,
                                    const DomainList &domains, const UserHostList &userHosts,
                                    HostPasswords &hostPasswords)
{
    CtlResult result;
    const bool logging = settings.logStatus() == 1;
    if (request.json) {
        // A value that is not known is given as null and its key is kept, so a script can rely on
        // the keys. The count of hosts not updated adds the account's hosts and the added ones,
        // which the text form reports on separate lines.
        const QJsonObject status{
            {QStringLiteral("client_running"), ClientJson(client.state)},
            {QStringLiteral("current_ip"), AddressJson(client.currentIp)},
            {QStringLiteral("current_ipv6"), TextOrNull(client.currentIPv6)},
            {QStringLiteral("last_checked"), LastCheckJson(client.lastChecked)},
            {QStringLiteral("settings_file"), paths.iniFile},
            {QStringLiteral("logs_folder"), paths.logsFolder},
            {QStringLiteral("user_name"), settings.userName()},
            {QStringLiteral("password_stored"), password.source != PasswordSource::None},
            {QStringLiteral("password_source"), PasswordSourceName(password.source)},
            {QStringLiteral("password_store"),
             settings.keyring() == 1 ? QStringLiteral("keyring") : QStringLiteral("file")},
            {QStringLiteral("update_interval"), IntervalJson(settings.updateInterval())},
            {QStringLiteral("firewall"), settings.firewall() == 1},
            {QStringLiteral("minimize_on_start"), settings.minStart() == 1},
            {QStringLiteral("log_status"), logging},
            {QStringLiteral("maker_server"), servers.makerServer},
            {QStringLiteral("provider_api"), servers.providerApi},
            {QStringLiteral("router"), RouterJson(client.router)},
            {QStringLiteral("hosts_not_updated"),
             HostsNotUpdated(domains) + UserHostsNotUpdated(userHosts)},
            {QStringLiteral("domains"), DomainsJson(domains)},
            {QStringLiteral("user_hosts"), UserHostsJson(userHosts, hostPasswords, false)}};
        result.out = Json(status);
        return result;
    }

    int checked = 0;
    for (int row = 0; row < domains.count(); ++row)
        checked += domains.at(row).enabled ? 1 : 0;
    // Pads the label with its colon to 18 columns: "Router:" gets 11 blanks. The longest label,
    // "Update interval:", has 16 characters, so at least two blanks remain; a longer one than 18
    // would run into its value.
    auto field = [&result](const char *name, const QString &value) {
        result.out += QString(QLatin1String(name) + QLatin1Char(':')).leftJustified(18) + value +
                      QLatin1Char('\n');
    };
    field("Client", ClientText(client.state));
    field("Current IP", CurrentIpText(client));
    // The line appears only if an added host is sent an IPv6 address or one is known anyway. The
    // JSON form has its key in either case.
    if (UsesIPv6(userHosts) || !client.currentIPv6.isEmpty())
        field("Current IPv6", CurrentIPv6Text(client));
    field("Router", RouterText(client.router));
    field("Last check", LastCheckText(client.lastChecked));
    field("Settings", paths.iniFile);
    field("User name",
          settings.userName().isEmpty() ? QStringLiteral("(none)") : settings.userName());
    field("Password", PasswordSourceText(password.source, password.path));
    // Shows the stored text as it is, even one that is no number; the JSON form gives null for
    // that.
    field("Update interval", settings.updateInterval() + QStringLiteral(" minutes"));
    field("Firewall", settings.firewall() == 1 ? QStringLiteral("on (the IP-check page)")
                                               : QStringLiteral("off"));
    field("Log files", logging ? paths.logsFolder : QStringLiteral("off"));
    field("Maker server", servers.makerServer);
    field("Provider API", servers.providerApi);
    const int notUpdated = HostsNotUpdated(domains);
    field("Hosts",
          QStringLiteral("%1, %2 checked").arg(domains.count()).arg(checked) +
              (notUpdated > 0 ? QStringLiteral(", %1 not updated").arg(notUpdated) : QString()));
    auto indented = [&result](const QString &lines) {
        // Without skipping empty parts, the line break at the end of the text would produce a last
        // line of two blanks.
        for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            result.out += QStringLiteral("  ") + line + QLatin1Char('\n');
    };
    indented(DomainsText(domains, true));
    // Without added hosts the answer ends here, with no line that counts zero of them.
    if (userHosts.count() == 0)
        return result;
    int userChecked = 0;
    for (int row = 0; row < userHosts.count(); ++row)
        userChecked += userHosts.at(row).host.enabled ? 1 : 0;
    const int userNotUpdated = UserHostsNotUpdated(userHosts);
    field("Added hosts",
          QStringLiteral("%1, %2 checked").arg(userHosts.count()).arg(userChecked) +
              (userNotUpdated > 0 ? QStringLiteral(", %1 not updated").arg(userNotUpdated)
                                  : QString()));
    indented(UserHostsText(userHosts, hostPasswords, false, true));
    return result;
}

// JSON wins when quiet is asked for as well. An empty list is an empty array in JSON and no output
// at all in quiet form, so a script never has to recognise the sentence meant for people.
CtlResult StoreCommands::ShowDomains(const CtlRequest &request, const DomainList &domains)
{
    CtlResult result;
    if (request.json) {
        result.out = Json(DomainsJson(domains));
    } else if (request.quiet) {
        for (int row = 0; row < domains.count(); ++row)
            result.out += domains.at(row).domain + QLatin1Char('\n');
    } else if (domains.count() == 0) {
        result.out = QStringLiteral("The host list is empty.\n");
    } else {
        result.out = DomainsText(domains);
    }
    return result;
}

// Without a store the login is written straight to tarvio.ini. With one, it goes through the
// store's settings and its password keeper, so the password may end up somewhere else, and the
// answer tells where.
CtlResult StoreCommands::Login(const CtlRequest &request)
{
    CtlResult result;
    if (!m_account) {
        // Also makes tarvio.ini when there is none, so a first login needs no other command before
        // it.
        OpenSettingsFile(m_ini, m_paths.iniFile);
        result.out = QStringLiteral("Stored the login of %1.\n").arg(Quoted(request.user));
        ReportWriteErrors(SaveAccount(m_ini, request.user, request.password), result);
        return result;
    }
    // What the keeper says of the password (moved, kept in tarvio.ini) is printed; a
    // write that failed is the command's failure.
    QStringList errors;
    // Connected before anything is saved, so that messages logged during SaveSettings and during
    // the wait for the keyring are caught. The lambda refers to two local variables and must be
    // disconnected before this method returns.
    const QMetaObject::Connection entries = QObject::connect(
        &m_account->log(), &StatusLog::lineLogged,
        [&result, &errors](const QString &line, StatusKind kind, const QDateTime &) {
            // Errors are kept apart to decide the outcome, blank lines are dropped, and the other
            // messages become part of the printed answer.
            if (kind == StatusKind::Error)
                errors << line;
            else if (kind != StatusKind::Blank)
                result.out += line + QLatin1Char('\n');
        });
    Settings &settings = m_account->settings();
    settings.setUserName(request.user);
    settings.setPassword(request.password);
    m_account->SaveSettings();
    PasswordKeeper *keeper = m_account->passwordKeeper();
    // Without a keeper there is nothing to wait for. With one, the wait is limited, and running
    // out of time is only a warning, because the password is still kept in tarvio.ini.
    const bool settled = !keeper || keeper->Finish(KeyringWaitMs);
    // Done before the warning and the final text are put together, so that nothing logged from
    // here on is mixed into them.
    QObject::disconnect(entries);
    if (!settled) {
        result.addWarning(QStringLiteral("the keyring has not confirmed that it keeps the "
                                         "password; tarvio.ini keeps it until it does"));
    }
    // Asked only after the wait, so that it names the place where the password ended up and not
    // the one it had before.
    const PasswordOrigin origin = m_account->passwordOrigin();
    result.out += QStringLiteral("Stored the login of %1 (the password: %2).\n")
                      .arg(Quoted(request.user), PasswordSourceText(origin.source, origin.path));
    ReportWriteErrors(errors, result);
    return result;
}

// Names may belong to the account's hosts, to the hosts the user added, or to both. The steps go
// from checks to changes: refuse error rows, sort the names into the two groups, write the
// account's marks, refuse names that were not found, and only then change the added hosts. Keep
// that order, since the message for a name not found says that nothing was changed.
CtlResult StoreCommands::SetEnabled(const CtlRequest &request, bool enabled)
{
    CtlResult result;
    // With neither settings nor hosts asked for, this only makes sure that the file can be read
    // and opens m_ini on it.
    if (!Load(nullptr, nullptr, result))
        return result;
    // Load accepts a missing file, so it is tested apart: without the file there are no hosts, and
    // each requested name is reported as not found.
    if (!QFileInfo::exists(m_paths.iniFile)) {
        return CtlResult::failure(ExitFailed, QStringLiteral("%1 not in the host list, which "
                                                             "is empty")
                                                  .arg(QuotedList(request.hosts)));
    }
    // Only enabling is refused; the check mark of such a row can still be cleared. The stored
    // answer may be long, so the message quotes its first 120 characters at most.
    if (const std::optional<QString> error =
            enabled ? FindStoredErrorRow(request.hosts) : std::nullopt) {
        return CtlResult::failure(ExitFailed,
                                  QStringLiteral("%1 is the provider's error answer to an earlier "
                                                 "download, not a host; store the right login "
                                                 "('tarvioctl login') and download the list again "
                                                 "('tarvioctl domains --fetch')")
                                      .arg(Quoted(error->left(120))));
    }
    // The hosts the user added have check marks too: a name that none of the account's
    // hosts has is looked for among them, in the client's own list while one runs.
    Settings noSettings;
    DomainList noDomains;
    StatusLog log;
    ClientStore loaded(m_ini, noSettings, noDomains, log);
    CtlResult unused;
    // With m_account set, the local store stays empty and is not used: the marks are then changed
    // in that store's own list.
    if (!m_account)
        HostCommands::Load(loaded, m_paths.iniFile, unused);
    ClientStore &store = m_account ? *m_account : loaded;
    DomainList stored;
    // The account's hosts are read from the file in both cases, because their marks are also
    // written through m_ini and not through the store.
    Load(nullptr, &stored, unused);
    QStringList accountHosts;
    QList<int> addedRows;
    for (const QString &host : request.hosts) {
        const int added = store.userHosts().indexOfName(host);
        // A name that is not among the added hosts goes to the account's group even if it is
        // unknown there; the write below then finds it missing. A name that is among them joins
        // the account's group only if the loop finds it there too. So a name in both lists is
        // changed in both.
        bool stays = added < 0;
        for (int row = 0; row < stored.count() && !stays; ++row)
            stays = stored.at(row).domain.compare(host, Qt::CaseInsensitive) == 0;
        if (stays)
            accountHosts << host;
        // The same host typed twice, perhaps in other letter case, gives the same row and is
        // handled once.
        if (added >= 0 && !addedRows.contains(added))
            addedRows << added;
    }

    QVector<HostMark> marks;
    // When only added hosts were named, the account's list is not touched and marks stays empty.
    const QStringList errors = accountHosts.isEmpty()
                                   ? QStringList()
                                   : SaveDomainEnabled(m_ini, accountHosts, enabled, marks);
    if (!errors.isEmpty()) {
        ReportWriteErrors(errors, result);
        return result;
    }
    QStringList missing;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        // Marks are in the order of accountHosts, so the index leads back to the name as it was
        // typed; a mark without a stored name stands for a host that was not found.
        if (marks.at(i).storedName.isEmpty())
            missing << accountHosts.at(i);
    }
    if (!missing.isEmpty()) {
        return CtlResult::failure(ExitFailed, QStringLiteral("%1 not in the host list (see "
                                                             "'tarvioctl domains'); nothing was "
                                                             "changed")
                                                  .arg(QuotedList(missing)));
    }
    // Each host once, under the name the list shows, however it was typed.
    const QString state = enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
    QStringList named;
    for (const HostMark &mark : marks) {
        // Typing "a.example A.example" gives two marks with one stored name, and only the first is
        // reported.
        if (named.contains(mark.storedName))
            continue;
        named << mark.storedName;
        result.out += (mark.changed ? QStringLiteral("%1 is now %2.\n")
                                    : QStringLiteral("%1 is already %2.\n"))
                          .arg(Quoted(mark.storedName), state);
    }
    // Starts listening before the first save, so that a failed save can be answered with the
    // reason the store logged.
    const LogEntries failures(store.log(), StatusKind::Error);
    for (const int row : addedRows) {
        const QString name = store.userHosts().at(row).host.name;
        // Remembered both for taking the change back and for choosing between "is now" and "is
        // already".
        const bool before = store.userHosts().at(row).host.enabled;
        store.userHosts().setEnabled(row, enabled);
        if (!store.SaveUserHost(row)) {
            // The list was changed before the save, so a failed save puts the old mark back;
            // otherwise the list would show a state that the file does not hold. The first failure
            // ends the command.
            store.userHosts().setEnabled(row, before);
            ReportWriteErrors(failures.lines(), result);
            return result;
        }
        result.out += (before != enabled ? QStringLiteral("%1 is now %2.\n")
                                         : QStringLiteral("%1 is already %2.\n"))
                          .arg(Quoted(name), state);
    }
    return result;
}

// Without a key the answer has one NAME=value line for each setting; with a key it is the bare
// value, ready for a script. The key is compared exactly, so it must already be spelled as in the
// table, and a name that matches none gives an empty answer.
CtlResult StoreCommands::ShowSettings(const CtlRequest &request, const Settings &settings,
                                      const ServerSettings &servers)
{
    CtlResult result;
    for (const SettingKey &key : SettingKeys()) {
        const QString value = SettingText(key, settings, servers);
        if (request.key.isEmpty())
            result.out += QLatin1String(key.name) + QLatin1Char('=') + value + QLatin1Char('\n');
        else if (request.key == QLatin1String(key.name))
            result.out = value + QLatin1Char('\n');
    }
    return result;
}

// The request must name a key of the table and carry the value in stored form, "1" and not "on",
// because it is compared with stored texts and applied without being parsed again.
CtlResult StoreCommands::Set(const CtlRequest &request)
{
    CtlResult result;
    Settings settings;
    if (!Load(&settings, nullptr, result))
        return result;
    const SettingKey &key = *FindSettingKey(request.key);
    // Checked before OpenSettingsFile, so a refused value does not cause a missing tarvio.ini to
    // be made.
    const QString conflict = SettingConflict(key, request.value, settings);
    if (!conflict.isEmpty())
        return CtlResult::failure(ExitUsage, conflict);

    // A missing tarvio.ini is made; [Servers] and the cipher key come with it.
    ServerSettings servers = OpenSettingsFile(m_ini, m_paths.iniFile);
    // Both old values are taken before ApplySetting, which may change the interval in addition to
    // the key itself.
    const QString before = SettingText(key, settings, servers);
    const QString intervalBefore = settings.updateInterval();
    ApplySetting(key, request.value, settings, servers);
    QStringList errors;
    // Server addresses are written without encryption: it is switched off for this one write and
    // then set back to what it was, since m_ini is shared with the other commands. The remaining
    // kinds are saved by comparing the settings as a whole, which also covers an interval raised
    // along with Firewall.
    if (key.kind == SettingKind::Server) {
        const bool encrypted = m_ini.Encrypted();
        m_ini.setEncrypted(false);
        // An unchanged address is not written again.
        if (before != request.value)
            m_ini.SaveKeyValue(QLatin1String(key.section), QLatin1String(key.name), request.value);
        m_ini.setEncrypted(encrypted);
        errors = m_ini.takeErrors();
    } else {
        errors = SaveChangedSettings(m_ini, settings);
    }

    // Switches are shown as on and off, the words a user types, and not as the stored 1 and 0.
    auto shown = [&key](const QString &stored) {
        if (key.kind != SettingKind::Switch)
            return stored;
        return stored == QLatin1String("1") ? QStringLiteral("on") : QStringLiteral("off");
    };
    result.out = (before == request.value ? QStringLiteral("%1 is already %2.\n")
                                          : QStringLiteral("%1 is now %2.\n"))
                     .arg(QLatin1String(key.name), shown(request.value));
    // Turning Firewall on with an interval of 3 raises it to 5, which the user did not ask for, so
    // a second line tells it. For the interval key itself the first line already says everything.
    if (settings.updateInterval() != intervalBefore && key.kind != SettingKind::Interval) {
        result.out += QStringLiteral("UpdateInterval is now %1 (its least while Firewall is on).\n")
                          .arg(settings.updateInterval());
    }
    // Comes last because a failed write clears the lines composed above.
    ReportWriteErrors(errors, result);
    return result;
}
