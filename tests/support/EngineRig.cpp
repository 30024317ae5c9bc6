// SPDX-License-Identifier: MIT
#include "EngineRig.h"

#include "EngineTexts.h"
#include "LogLine.h"
#include "SettingsStorage.h"

// An update engine is run against a local server and a temporary INI file, and what it signals is
// kept for tests to compare. The recorder turns each signal into an entry in a list, a counter or
// a last value, in the order of arrival; its connections end when it is destroyed. The rig sets
// the file path first, then creates the engine and the recorder, and gives the engine its server
// addresses only once the server has started. The remaining functions build rows and URLs for that
// server and read back the log and the stored list.
EngineRecorder::EngineRecorder(UpdateEngine &engine)
{
    connect(&engine, &UpdateEngine::ipChecked, this,
            [this](const QString &address, const QDateTime &when) {
                captions << CurrentIPCaption(address, when);
            });
    connect(&engine, &UpdateEngine::ipv6Checked, this, [this](const QString &address, bool inUse) {
        // An address that is not in use is recorded as "off", whatever text came with the signal.
        ipv6Shown << (inUse ? address : QStringLiteral("off"));
    });
    connect(&engine, &UpdateEngine::toolTipChanged, this,
            [this](const QString &tip) { tips << tip; });
    connect(&engine, &UpdateEngine::balloonRequested, this,
            [this](const QString &message, const QString &title, int timeOutMs,
                   UpdateEngine::BalloonIcon icon) {
                balloons.append({message, title, timeOutMs, icon});
            });
    connect(&engine, &UpdateEngine::healthChanged, this,
            [this](const UpdateEngine::Health &health) { healths.append(health); });
    connect(&engine, &UpdateEngine::runProgress, this, [this](int done, int total) {
        progress << QString::number(done) + QLatin1Char('/') + QString::number(total);
    });
    connect(&engine, &UpdateEngine::newVersionAvailable, this,
            [this](const QString &page) { opened << page; });
    connect(&engine, &UpdateEngine::trayIconRefreshRequested, this, [this] { ++iconRefreshes; });
    connect(&engine, &UpdateEngine::intervalMinimumChanged, this,
            [this](int minutes) { intervalMinimum = minutes; });
    connect(&engine, &UpdateEngine::workRunningChanged, this,
            [this](UpdateEngine::Work work, bool running) {
                // The sense is reversed: running work disables its button. A check of the address
                // therefore records "checkip=off" when it starts and "checkip=on" when it ends,
                // and the flag beside it follows.
                const QString state = running ? QStringLiteral("=off") : QStringLiteral("=on");
                switch (work) {
                case UpdateEngine::Work::CheckIP:
                    checkIPEnabled = !running;
                    buttonEvents << QStringLiteral("checkip") + state;
                    break;
                case UpdateEngine::Work::Update:
                    updateEnabled = !running;
                    buttonEvents << QStringLiteral("update") + state;
                    break;
                case UpdateEngine::Work::GetDomains:
                    getDomainsEnabled = !running;
                    buttonEvents << QStringLiteral("getdomains") + state;
                    break;
                }
            });
    connect(&engine, &UpdateEngine::busyChanged, this, [this](bool busy) { busyChanges << busy; });
}

// A constructor has no return value, so a failed step leaves its reason in m_error and ends the
// setup there.
EngineRig::EngineRig()
{
    if (!folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + folder.errorString();
        // At this point neither the engine nor the recorder has been created, so the error has to
        // be looked at before either is used.
        return;
    }
    ini.setINIFile(folder.filePath(QStringLiteral("tarvio.ini")));
    engine = std::make_unique<UpdateEngine>(http, resolver, log, store);
    // The recorder is connected before the engine learns of its servers, so signals from that step
    // on are not missed.
    seen = std::make_unique<EngineRecorder>(*engine);
    if (!server.start()) {
        m_error = QStringLiteral("the stand-in did not start: ") + server.errorString();
        return;
    }
    // Both addresses lead to the same local server, so it answers the requests for either role.
    engine->setServers({server.baseUrl(), server.baseUrl()});
}

EngineRig::~EngineRig() = default;

// The time in front of a message differs from run to run, so it is cut off to make lines
// comparable. The separator line is replaced by a short fixed mark.
QString LoggedMessage(const QString &line)
{
    if (line == LogSeparator())
        return QStringLiteral("---");
    // "MM/DD/YYYY HH:NN:SS AMPM : " with whatever separators and designators the
    // locale has: everything up to the first " : ".
    const qsizetype at = line.indexOf(QLatin1String(" : "));
    // The 3 is the length of " : ". Only the first one is cut at, so "time : a : b" gives "a : b",
    // and a line without one is returned whole.
    return at < 0 ? line : line.mid(at + 3);
}

// A test can note the log count before an action and pass it here to get just the messages added
// since. A start at or beyond the end gives an empty list.
QStringList EngineRig::messages(int from) const
{
    QStringList result;
    for (int i = from; i < log.count(); ++i)
        result << LoggedMessage(log.at(i).line);
    return result;
}

// The same start index gives a list that lines up with the messages, entry by entry.
QList<StatusKind> EngineRig::kinds(int from) const
{
    QList<StatusKind> result;
    for (int i = from; i < log.count(); ++i)
        result << log.at(i).kind;
    return result;
}

// The host is appended as given, without URL encoding, so it should hold plain host name
// characters.
QString EngineRig::updateUrl(const QString &host) const
{
    return server.baseUrl() + QStringLiteral("/nic/update?host=") + host;
}

DomainEntry EngineRig::listRow(const QString &host, const QString &recorded, bool enabled) const
{
    DomainEntry entry;
    entry.domain = host;
    entry.updateUrl = updateUrl(host);
    entry.currentIp = recorded;
    entry.enabled = enabled;
    return entry;
}

// A reader of its own on the same path shows what has reached the disk, not what the rig's store
// or list holds in memory. Load problems are not passed on, so a damaged entry shows up only as a
// missing name.
QStringList EngineRig::storedDomains() const
{
    clsINI reader;
    reader.setINIFile(ini.INIFile());
    DomainList stored;
    LoadDomainList(reader, stored);
    QStringList names;
    for (int row = 0; row < stored.count(); ++row)
        names << stored.at(row).domain;
    return names;
}
