// SPDX-License-Identifier: MIT
#include "UpnpHttp.h"

#include "StandinServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A hostile gateway's answers end the exchange: too long, too slow, or abandoned.
TEST(UpnpHttpTest, AnswersAreBoundedInSizeTimeAndAbandonment)
{
    // Both halves below use this server: the first bounds an exchange by size and deadline, the
    // second by the abandon flag.
    StandinServer server;
    ASSERT_TRUE(server.start());
    server.setIpAnswer(QStringLiteral("203.0.113.7"));
    server.setTrickleIntervalMs(100);
    const QByteArray base = server.baseUrl().toUtf8();
    // Never set, so no exchange that gets this flag can end by being abandoned.
    const std::atomic<bool> going{false};

    const UpnpHttp::Answer good =
        UpnpHttp::Get(base + "/tarvio/ipcheck.asp", QDeadlineTimer(5000), going);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.body, "203.0.113.7");

    struct Case
    {
        const char *name;
        StandinMode mode;
    };
    const Case cases[] = {
        {"endless stream", StandinMode::Endless},
        {"announced 1 GiB", StandinMode::HugeLength},
        {"one byte every 100 ms, 100 kB announced", StandinMode::Trickle},
        {"never an answer", StandinMode::Hang},
        {"an error page", StandinMode::ServerError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each mode, built from the mode's number.
        const QString path = QStringLiteral("/desc-%1.xml").arg(int(c.mode));
        server.setMode(path, c.mode);
        QElapsedTimer took;
        took.start();
        const UpnpHttp::Answer get =
            UpnpHttp::Get(base + path.toUtf8(), QDeadlineTimer(1000), going);
        EXPECT_FALSE(get.ok);
        EXPECT_LE(get.body.size(), UpnpHttp::MaxAnswerBytes);
        const UpnpHttp::Answer soap =
            UpnpHttp::Soap(base + path.toUtf8(), "urn:schemas-upnp-org:service:WANIPConnection:1",
                           "GetExternalIPAddress", "<envelope/>", QDeadlineTimer(1000), going);
        EXPECT_FALSE(soap.ok);
        // Two exchanges of at most 1000 ms each, with 2000 ms to spare. The trickled 100 kB would
        // take about 10000 s, so the deadline has to cover the whole exchange and not the wait for
        // each byte.
        EXPECT_LT(took.elapsed(), 4000);
    }

    // A gateway that never answers, left for another one.
    server.setMode(QStringLiteral("/hang.xml"), StandinMode::Hang);
    std::atomic<bool> abandoned{false};
    std::thread abandon([&abandoned] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abandoned = true;
    });
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(UpnpHttp::Get(base + "/hang.xml", QDeadlineTimer(20000), abandoned).ok);
    // The thread holds a reference to the local flag, and a std::thread destroyed unjoined ends
    // the program, so it is joined before the scope closes.
    abandon.join();
    // Far below the 20 s deadline, so it was the flag, set after 200 ms, that ended the wait.
    EXPECT_LT(took.elapsed(), 3000);
}

} // namespace
