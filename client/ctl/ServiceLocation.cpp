// SPDX-License-Identifier: MIT
#include "ServiceLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace {

// The first line of every unit that tarvkeep writes.
const QString UnitMarker =
    QStringLiteral("# Installed by tarvkeep -install; tarvkeep -uninstall removes it.");
// A unit and its parameters are a few dozen lines.
constexpr qint64 MaxUnitFileBytes = qint64{256} * 1024;

struct Account
{
    QString name;
    QString home;
};

std::optional<Account> AccountNamed(const QString &name)
{
    const struct passwd *entry = ::getpwnam(QFile::encodeName(name).constData());
    if (!entry)
        return std::nullopt;
    return Account{QFile::decodeName(entry->pw_name), QFile::decodeName(entry->pw_dir)};
}

std::optional<Account> AccountOf(uid_t uid)
{
    const struct passwd *entry = ::getpwuid(uid);
    if (!entry)
        return std::nullopt;
    return Account{QFile::decodeName(entry->pw_name), QFile::decodeName(entry->pw_dir)};
}

std::optional<QStringList> ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxUnitFileBytes)
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// What the unit's [Service] section says of the client's environment and account.
struct ServiceSection
{
    QStringList assignments; // Environment=, in order
    QString user;            // User=
    QString problem;
};

void ReadServiceSection(const QStringList &lines, ServiceSection &section)
{
    bool inService = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inService = line == QLatin1String("[Service]");
            continue;
        }
        if (!inService || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("User")) {
            section.user = value;
        } else if (key == QLatin1String("Environment")) {
            // An empty assignment resets the list, as in a drop-in.
            if (value.isEmpty()) {
                section.assignments.clear();
                continue;
            }
            const std::optional<QStringList> words = SplitEnvironmentValue(value);
            if (!words) {
                section.problem =
                    QStringLiteral("its line 'Environment=%1' cannot be read").arg(value);
                return;
            }
            section.assignments += *words;
        }
    }
}

// The specifiers a unit's Environment= may use for the client's folders, as systemd
// expands them for this unit.
struct Specifiers
{
    bool userUnit = false;
    QString name;
    Account account;
    QProcessEnvironment env;

    QString Below(const QString &variable, const QString &fallback) const
    {
        QString value = env.value(variable);
        if (QDir::isAbsolutePath(value))
            return value;
        return account.home + QLatin1Char('/') + fallback;
    }

    std::optional<QString> Expand(const QString &text) const
    {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) != QLatin1Char('%')) {
                out += text.at(i);
                continue;
            }
            if (++i == text.size())
                return std::nullopt;
            const std::optional<QString> value = Value(text.at(i).toLatin1());
            if (!value)
                return std::nullopt;
            out += *value;
        }
        return out;
    }

    std::optional<QString> Value(char specifier) const
    {
        switch (specifier) {
        case '%':
            return QStringLiteral("%");
        case 'n':
            return name + QStringLiteral(".service");
        case 'N':
        case 'p':
            return name;
        case 'u':
            return account.name;
        case 'h':
            return account.home;
        case 't':
            return userUnit ? env.value(QStringLiteral("XDG_RUNTIME_DIR")) : QStringLiteral("/run");
        case 'S':
            return userUnit
                       ? Below(QStringLiteral("XDG_STATE_HOME"), QStringLiteral(".local/state"))
                       : QStringLiteral("/var/lib");
        case 'E':
            return userUnit ? Below(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral(".config"))
                            : QStringLiteral("/etc");
        case 'C':
            return userUnit ? Below(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral(".cache"))
                            : QStringLiteral("/var/cache");
        default:
            return std::nullopt;
        }
    }
};

// The program of the parameters' Command, for a portable copy's folder.
QString CommandProgram(const QStringList &parameters)
{
    bool inParameters = false;
    for (QString line : parameters) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inParameters = line == QLatin1String("[Parameters]");
            continue;
        }
        if (!inParameters || !line.startsWith(QLatin1String("Command=")))
            continue;
        const QString command = line.mid(8).trimmed();
        if (command.startsWith(QLatin1Char('"'))) {
            const qsizetype end = command.indexOf(QLatin1Char('"'), 1);
            return end > 0 ? command.mid(1, end - 1) : QString();
        }
        const QString program = command.section(QLatin1Char(' '), 0, 0);
        // The wrapper finds a bare name on the service's PATH.
        return QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    }
    return {};
}

} // namespace

std::optional<QStringList> SplitEnvironmentValue(const QString &value)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                const QChar next = value.at(++i);
                // The escapes a path can carry; others are taken as they stand.
                if (next == QLatin1Char('n'))
                    word += QLatin1Char('\n');
                else if (next == QLatin1Char('t'))
                    word += QLatin1Char('\t');
                else
                    word += next;
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('\\') && i + 1 < value.size())
            word += value.at(++i);
        else
            word += c;
    }
    if (!quote.isNull())
        return std::nullopt;
    if (inWord)
        words << word;
    for (const QString &assignment : words) {
        if (assignment.indexOf(QLatin1Char('=')) <= 0)
            return std::nullopt;
    }
    return words;
}

QString ServiceUnitFolder(const QProcessEnvironment &env, bool root)
{
    QString given = env.value(QStringLiteral("TARVKEEP_UNIT_DIR"));
    if (!given.isEmpty())
        return given;
    if (root)
        return QStringLiteral("/etc/systemd/system");
    const QString config = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (QDir::isAbsolutePath(config))
        return config + QStringLiteral("/systemd/user");
    return env.value(QStringLiteral("HOME")) + QStringLiteral("/.config/systemd/user");
}

ServiceLocation LocateService(const QString &name, const QProcessEnvironment &env, bool root)
{
    ServiceLocation location;
    const QString folder = ServiceUnitFolder(env, root);
    const QString unitPath = folder + QLatin1Char('/') + name + QStringLiteral(".service");
    const std::optional<QStringList> unit = ReadLines(unitPath);
    if (!unit) {
        location.error = QFileInfo::exists(unitPath)
                             ? QStringLiteral("cannot read the unit %1").arg(unitPath)
                             : QStringLiteral("the service %1 is not installed (no %2); "
                                              "'tarvkeep -install -sname=%1' installs it")
                                   .arg(name, unitPath);
        if (!root && !QFileInfo::exists(unitPath) &&
            QFileInfo::exists(QStringLiteral("/etc/systemd/system/") + name +
                              QStringLiteral(".service")) &&
            env.value(QStringLiteral("TARVKEEP_UNIT_DIR")).isEmpty())
            location.error += QStringLiteral("; the system service %1 is there: run "
                                             "'sudo tarvioctl --service'")
                                  .arg(name);
        return location;
    }
    if (unit->value(0).trimmed() != UnitMarker) {
        location.error =
            QStringLiteral("the unit %1 was not installed by tarvkeep; its settings are not "
                           "looked for")
                .arg(unitPath);
        return location;
    }

    ServiceSection section;
    ReadServiceSection(*unit, section);
    // Drop-ins (systemctl edit) come after the unit, in the order of their names.
    const QDir dropIns(unitPath + QStringLiteral(".d"));
    for (const QString &entry :
         dropIns.entryList({QStringLiteral("*.conf")}, QDir::Files, QDir::Name)) {
        if (section.problem.isEmpty()) {
            if (const std::optional<QStringList> lines = ReadLines(dropIns.filePath(entry)))
                ReadServiceSection(*lines, section);
        }
    }
    if (!section.problem.isEmpty()) {
        location.error = QStringLiteral("the unit %1: %2").arg(unitPath, section.problem);
        return location;
    }

    const bool userUnit = !root;
    const std::optional<Account> account = userUnit || section.user.isEmpty()
                                               ? AccountOf(userUnit ? ::geteuid() : 0)
                                               : AccountNamed(section.user);
    if (!account) {
        location.error = QStringLiteral("the service %1 runs as '%2', which is no account here")
                             .arg(name, section.user);
        return location;
    }
    const Specifiers specifiers{userUnit, name, *account, env};
    // The client's environment as the service gives it: its account's home, then what
    // the unit sets.
    QProcessEnvironment client;
    client.insert(QStringLiteral("HOME"), account->home);
    for (const QString &assignment : section.assignments) {
        const std::optional<QString> expanded = specifiers.Expand(assignment);
        if (!expanded) {
            location.error = QStringLiteral("the unit %1 sets '%2' with a specifier that "
                                            "tarvioctl does not expand")
                                 .arg(unitPath, assignment);
            return location;
        }
        const qsizetype equals = expanded->indexOf(QLatin1Char('='));
        client.insert(expanded->left(equals), expanded->mid(equals + 1));
    }
    const std::optional<QStringList> parameters =
        ReadLines(folder + QLatin1Char('/') + name + QStringLiteral(".parameters"));
    const QString program = parameters ? CommandProgram(*parameters) : QString();
    location.paths =
        ResolveAppPaths(program.isEmpty() ? QString() : QFileInfo(program).absolutePath(), client);
    return location;
}
