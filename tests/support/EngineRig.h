// SPDX-License-Identifier: MIT
#pragma once

#include "ClientStore.h"
#include "DomainList.h"
#include "HttpClient.h"
#include "Settings.h"
#include "StandinServer.h"
#include "StatusLog.h"
#include "TableHostResolver.h"
#include "UpdateEngine.h"
#include "clsINI.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

// Everything the engine tells through its signals, as a window and a tray would see it.
class EngineRecorder : public QObject
{
    Q_OBJECT

public:
    struct Balloon
    {
        QString message;
        QString title;
        int timeOutMs = 0;
        UpdateEngine::BalloonIcon icon = UpdateEngine::BalloonIcon::Information;
    };

    explicit EngineRecorder(UpdateEngine &engine);

    QStringList captions; // the header's captions, as the window writes them
    // The IPv6 addresses told to the header ("" for a failed detection), and "off" when
    // no host wants IPv6 any more.
    QStringList ipv6Shown;
    QStringList tips;
    QVector<Balloon> balloons;
    QStringList opened; // download pages of newer versions
    int iconRefreshes = 0;
    int intervalMinimum = 0;
    // "checkip=off", "update=on", ... in order; and each button's state now.
    QStringList buttonEvents;
    bool checkIPEnabled = true;
    bool updateEnabled = true;
    bool getDomainsEnabled = true;
    QList<bool> busyChanges;
    QVector<UpdateEngine::Health> healths;
    QStringList progress; // "1/3", "2/3", ...
};

// An engine as the client composes it, without a window: the stand-in serves the
// maker's server and the provider on 127.0.0.1, a table resolver answers the names,
// settings and domain list live in a tarvio.ini of a folder of its own, and a recorder
// takes down what the engine signals. The engine tests and the engine benchmark build
// on it; ready() tells whether the stand-in and the folder are there.
class EngineRig
{
public:
    EngineRig();
    virtual ~EngineRig();
    EngineRig(const EngineRig &) = delete;
    EngineRig &operator=(const EngineRig &) = delete;

    bool ready() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString iniPath() const { return ini.INIFile(); }

    // The status log's entries from index `from` on: their messages without the time
    // stamp ("---" for a separator), and their kinds.
    QStringList messages(int from = 0) const;
    QList<StatusKind> kinds(int from = 0) const;
    // The update URL of a host at the stand-in provider.
    QString updateUrl(const QString &host) const;
    // A row of the domain list for a host at the stand-in provider, recorded at `recorded`.
    DomainEntry listRow(const QString &host, const QString &recorded, bool enabled = true) const;
    // The domain list as tarvio.ini holds it now.
    QStringList storedDomains() const;

    StandinServer server;
    HttpClient http;
    TableHostResolver resolver;
    StatusLog log;
    QTemporaryDir folder;
    clsINI ini;
    Settings settings;
    DomainList domains;
    ClientStore store{ini, settings, domains, log};
    std::unique_ptr<UpdateEngine> engine;
    std::unique_ptr<EngineRecorder> seen;

private:
    QString m_error;
};

// A status line without the time stamp that the status log put before the message;
// "---" for the separator.
QString LoggedMessage(const QString &line);
