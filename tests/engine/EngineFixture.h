// SPDX-License-Identifier: MIT
#pragma once

#include "EngineRig.h"
#include "QtTestText.h"

#include <gtest/gtest.h>

// An engine without a window against the stand-in, with short request limits. The
// machine's own address is LocalIP; the stand-in reports RemoteIP unless a test says
// otherwise.
class EngineTest : public ::testing::Test, public EngineRig
{
protected:
    static inline const QString LocalIP = QStringLiteral("192.168.1.10");
    static inline const QString RemoteIP = QStringLiteral("203.0.113.7");
    static inline const QString OldIP = QStringLiteral("198.51.100.1");

    void SetUp() override
    {
        ASSERT_TRUE(ready()) << errorString().toStdString();
        server.setIpAnswer(RemoteIP);
        server.setNewestVersion(QStringLiteral("108004"));
        HttpClient::Limits limits;
        limits.inactivityTimeoutMs = 400;
        limits.deadlineMs = 1500;
        http.setLimits(limits);
        resolver.setAddresses(QString(), {LocalIP});
        engine->setRetryPauseMs(10);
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
    QStringList newMessages() const { return messages(skipped); }

    // A row of the list whose host the stand-in provider knows.
    void addRow(const QString &host, const QString &recorded, bool enabled = true)
    {
        server.addHost(host, recorded);
        addListRow(host, recorded, enabled);
    }
    void addListRow(const QString &host, const QString &recorded, bool enabled = true)
    {
        ASSERT_TRUE(domains.append(listRow(host, recorded, enabled)));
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

    int skipped = 0;
};
