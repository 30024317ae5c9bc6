// SPDX-License-Identifier: MIT
// A broken or hostile server behind the IP-check page or a host's update URL costs one
// logged failure within the client's time-outs, memory stays bounded, and the next timed
// check runs normally once the server behaves again.
#include "EngineFixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cctype>

namespace {

// Peak resident memory of this process in KiB, reset first when the kernel allows it, so
// that one case is measured and not the largest so far.
void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Hostility
{
    const char *name;
    StandinMode mode;
    int errorNumber; // the number the failure is logged with
};

// One byte a second against a 1.2 s inactivity time-out and a 2.5 s deadline: the
// trickle keeps the connection alive and only the deadline ends it.
constexpr int kInactivityMs = 1200;
constexpr int kDeadlineMs = 2500;

const Hostility kHostilities[] = {
    {"no answer", StandinMode::Hang, 20500},
    {"one byte a second", StandinMode::Trickle, 20501},
    {"1 GiB without length", StandinMode::Endless, 20502},
    {"1 GiB announced", StandinMode::HugeLength, 20502},
    {"redirect loop", StandinMode::RedirectLoop, 20010},
    {"404 page", StandinMode::NotFound, 404},
    {"500 page", StandinMode::ServerError, 500},
    {"binary garbage", StandinMode::Garbage, 20002},
    {"dropped mid-body", StandinMode::CloseMidBody, 20002},
};

class HostileServerTest : public EngineTest, public ::testing::WithParamInterface<Hostility>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        HttpClient::Limits limits; // the real answer cap of 2 MiB
        limits.inactivityTimeoutMs = kInactivityMs;
        limits.deadlineMs = kDeadlineMs;
        http.setLimits(limits);
        server.setTrickleIntervalMs(1000);
        settings.setUpdateInterval(QStringLiteral("1"));
        detect();
        ASSERT_EQ(engine->currentIP(), RemoteIP);
        engine->tmrTimer_Timer(); // the first tick only loads the countdown
    }

    // One timed check, measured: it must end within the deadline (with slack for the
    // start of the connection) and without holding on to the answer's bytes.
    void timedCheck()
    {
        resetPeakResident();
        const qint64 before = peakResidentKb();
        QElapsedTimer clock;
        clock.start();
        engine->tmrTimer_Timer();
        const qint64 elapsed = clock.elapsed();
        EXPECT_LT(elapsed, kDeadlineMs + 2000);
        const qint64 grown = peakResidentKb() - before;
        EXPECT_LT(grown, 64 * 1024) << "peak memory grew by " << grown << " KiB";
        EXPECT_TRUE(engine->timerEnabled());
        EXPECT_TRUE(seen->checkIPEnabled);
        EXPECT_TRUE(seen->updateEnabled);
    }

    QString errorLine(const char *procedure) const
    {
        const QStringList lines = newMessages();
        const QString prefix = QLatin1String(procedure) + QStringLiteral(" Error: (");
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [&prefix](const QString &l) { return l.startsWith(prefix); });
        return it == lines.end() ? QString() : *it;
    }
};

TEST_P(HostileServerTest, UpdateUrlFailsOnceAndTheNextCheckUpdates)
{
    const Hostility &h = GetParam();
    const QString NewIP = QStringLiteral("203.0.113.8");
    addRow(QStringLiteral("home.example"), OldIP);
    resolver.setAddresses(QStringLiteral("home.example"), {OldIP});
    server.setIpAnswer(NewIP);
    server.setMode(QStringLiteral("/nic/update"), h.mode);

    markLog();
    timedCheck();
    const QString error = errorLine("UpdateDomain");
    EXPECT_TRUE(error.startsWith(QStringLiteral("UpdateDomain Error: (%1) ").arg(h.errorNumber)))
        << newMessages().join(QLatin1Char('\n')).toStdString();
    // The failure has a description and never shows the provider's update key.
    EXPECT_GT(error.size(), QStringLiteral("UpdateDomain Error: (%1) ").arg(h.errorNumber).size());
    EXPECT_FALSE(error.contains(QLatin1String("host=home.example")));
    EXPECT_FALSE(newMessages().contains(QStringLiteral("Update successful.")));
    EXPECT_EQ(kinds().at(log.count() - 1), StatusKind::Blank);

    server.setMode(QStringLiteral("/nic/update"), StandinMode::Normal);
    server.clearRequests();
    markLog();
    engine->tmrTimer_Timer(); // one minute later
    EXPECT_EQ(newMessages().value(0), QStringLiteral("Checking for IP Change."));
    EXPECT_TRUE(newMessages().contains(QStringLiteral("Update successful.")))
        << newMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(domains.at(0).currentIp, NewIP);
    const QList<StandinRequest> updates = requestsTo(QStringLiteral("/nic/update"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates.at(0).target.endsWith(QStringLiteral("&address=") + NewIP));
}

TEST_P(HostileServerTest, IpCheckFailsOnceAndTheNextCheckDetects)
{
    const Hostility &h = GetParam();
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), h.mode);

    markLog();
    timedCheck();
    const QStringList lines = newMessages();
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("Checking for IP Change."));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("GetIP Error: (%1) ").arg(h.errorNumber)))
        << lines.at(1).toStdString();
    EXPECT_EQ(lines.mid(2), QStringList({QStringLiteral("Error detecting IP."),
                                         QStringLiteral("Are you connected to the internet?"),
                                         QStringLiteral("---")}));
    EXPECT_EQ(engine->currentIP(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 0.0.0.0 \u00b7 address not detected"));
    EXPECT_TRUE(seen->balloons.isEmpty());

    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::Normal);
    markLog();
    engine->tmrTimer_Timer();
    EXPECT_TRUE(newMessages().contains(QStringLiteral("New IP detected (203.0.113.7).")))
        << newMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(engine->currentIP(), RemoteIP);
    EXPECT_EQ(seen->tips.last(), QStringLiteral("Current IP: 203.0.113.7"));
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileServerTest, ::testing::ValuesIn(kHostilities),
                         [](const ::testing::TestParamInfo<Hostility> &mode) {
                             std::string name = mode.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

} // namespace
