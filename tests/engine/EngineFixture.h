// SPDX-License-Identifier: MIT
#pragma once

#include "EngineView.h"
#include "TrayNotifier.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The window as the engine sees it, recording what it is told.
class RecordingView : public EngineView
{
public:
    void setCurrentIPCaption(const QString &caption) override { captions.append(caption); }
    void setCheckIPEnabled(bool enabled) override
    {
        checkIPEnabled = enabled;
        buttonEvents.append(QStringLiteral("checkip=") + (enabled ? "on" : "off"));
    }
    void setUpdateEnabled(bool enabled) override
    {
        updateEnabled = enabled;
        buttonEvents.append(QStringLiteral("update=") + (enabled ? "on" : "off"));
    }
    void setGetDomainsEnabled(bool enabled) override
    {
        getDomainsEnabled = enabled;
        buttonEvents.append(QStringLiteral("getdomains=") + (enabled ? "on" : "off"));
    }
    void setIntervalMinimum(int minutes) override { intervalMinimum = minutes; }
    void OpenInternet(const QString &address) override { opened.append(address); }
    void SetIcon() override { ++iconSets; }
    void SaveSettings() override { ++settingsSaves; }
    void SaveDomainList() override { ++domainListSaves; }

    QStringList captions;
    QStringList buttonEvents;
    QStringList opened;
    bool checkIPEnabled = true;
    bool updateEnabled = true;
    bool getDomainsEnabled = true;
    int intervalMinimum = 0;
    int iconSets = 0;
    int settingsSaves = 0;
    int domainListSaves = 0;
};

class RecordingTray : public TrayNotifier
{
public:
    struct Balloon
    {
        QString message;
        QString title;
        BalloonIcon icon;
        int timeOutMs;
    };

    void ShowBalloonTip(const QString &message, const QString &title, BalloonIcon icon,
                        int timeOutMs) override
    {
        balloons.append({message, title, icon, timeOutMs});
    }
    void setToolTip(const QString &tip) override { tips.append(tip); }

    QVector<Balloon> balloons;
    QStringList tips;
};

#include "DomainList.h"
#include "HttpClient.h"
#include "LogLine.h"
#include "Settings.h"
#include "StandinServer.h"
#include "StatusLog.h"
#include "TableHostResolver.h"
#include "UpdateEngine.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure output for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << "{\n";
    for (const QString &text : list)
        *out << "  \"" << text.toStdString() << "\"\n";
    *out << "}";
}

// The status log's lines with the time stamp of a fixed clock taken off again.
inline QString LoggedMessage(const QString &line)
{
    static const QDateTime when(QDate(2007, 4, 26), QTime(21, 5, 33));
    static const QString prefix = FormatLogLine(QStringLiteral("X"), when).chopped(1);
    if (line == LogSeparator())
        return QStringLiteral("---");
    return line.startsWith(prefix) ? line.mid(prefix.size()) : line;
}
inline void UseFixedClock(StatusLog &log)
{
    log.setClock([] { return QDateTime(QDate(2007, 4, 26), QTime(21, 5, 33)); });
}

// An engine wired to a stand-in server on 127.0.0.1 and a table resolver. The machine's
// own address is LocalIP; the stand-in reports RemoteIP unless a test says otherwise.
class EngineTest : public ::testing::Test
{
protected:
    static inline const QString LocalIP = QStringLiteral("192.168.1.10");
    static inline const QString RemoteIP = QStringLiteral("203.0.113.7");
    static inline const QString OldIP = QStringLiteral("198.51.100.1");

    void SetUp() override
    {
        UseFixedClock(log);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.setIpAnswer(RemoteIP);
        server.setNewestVersion(QStringLiteral("108004"));
        HttpClient::Limits limits;
        limits.inactivityTimeoutMs = 400;
        limits.deadlineMs = 1500;
        http.setLimits(limits);
        resolver.setAddresses(QString(), {LocalIP});
        engine = std::make_unique<UpdateEngine>(http, resolver, log, domains, settings, view, tray);
        engine->setServers({server.baseUrl(), server.baseUrl()});
        engine->setRetryPauseMs(10);
    }

    // The messages of the status log without their time stamps; "---" for a separator.
    QStringList messages() const
    {
        QStringList result;
        for (int i = 0; i < log.count(); ++i)
            result << LoggedMessage(log.at(i).line);
        return result;
    }
    QList<StatusKind> kinds() const
    {
        QList<StatusKind> result;
        for (int i = 0; i < log.count(); ++i)
            result << log.at(i).kind;
        return result;
    }
    QString allLogText() const
    {
        QString text;
        for (int i = 0; i < log.count(); ++i)
            text += log.at(i).line + QLatin1Char('\n');
        return text;
    }
    // The log model has no clear; tests look at what came after this point.
    void markLog() { skipped = log.count(); }
    QStringList newMessages() const { return messages().mid(skipped); }

    QString updateUrl(const QString &host) const
    {
        return server.baseUrl() + QStringLiteral("/nic/update?host=") + host;
    }
    // A row of the list whose host the stand-in provider knows.
    void addRow(const QString &host, const QString &recorded, bool enabled = true)
    {
        server.addHost(host, recorded);
        addListRow(host, recorded, enabled);
    }
    void addListRow(const QString &host, const QString &recorded, bool enabled = true)
    {
        DomainEntry entry;
        entry.domain = host;
        entry.updateUrl = updateUrl(host);
        entry.currentIp = recorded;
        entry.enabled = enabled;
        ASSERT_TRUE(domains.append(entry));
    }
    QList<StandinRequest> requestsTo(const QString &path) const
    {
        QList<StandinRequest> result;
        for (const StandinRequest &request : server.requests()) {
            if (request.path == path)
                result << request;
        }
        return result;
    }
    // Detection with the stand-in's answer, leaving the log after it.
    void detect()
    {
        engine->DetermineIPDetectMethod();
        skipped = log.count();
    }

    StandinServer server;
    HttpClient http;
    TableHostResolver resolver;
    StatusLog log;
    DomainList domains;
    Settings settings;
    RecordingView view;
    RecordingTray tray;
    std::unique_ptr<UpdateEngine> engine;
    int skipped = 0;
};
