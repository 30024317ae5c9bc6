// SPDX-License-Identifier: MIT
#include "HostResolver.h"
#include "TableHostResolver.h"
#include "Waiter.h"
#include "clsGetIPListByName.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The wait of every request and lookup here.
Waiter waiter;

// The system resolver asks the machine's name server, off the machine, for any name that
// /etc/hosts lacks. Such tests run again in a process of their own, in a mount and network
// namespace where the hosts database is a private file and nothing else is consulted:
// names that are not there are not found, and no packet can leave. True in the test that
// started that process (whose result it checked); the body runs in the other.
bool RanInPrivateNamespace()
{
    // Set only for the inner process. There the function returns false and the body runs, where
    // otherwise each process would start another.
    static const char *const Inside = "TARVIO_TEST_PRIVATE_RESOLVER";
    if (qEnvironmentVariableIsSet(Inside))
        return false;
    if (geteuid() != 0) {
        // GTEST_SKIP returns from the function it stands in without a value, which a bool function
        // cannot do, hence the lambda. The true that follows then ends the test body.
        [] { GTEST_SKIP() << "a namespace of its own for the name lookups needs root"; }();
        return true;
    }
    QTemporaryDir etc;
    auto write = [&etc](const char *name, const QByteArray &text) {
        QFile file(etc.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // With "hosts: files" the C library reads the hosts file alone, and that file knows only
    // localhost.
    if (!write("hosts", "127.0.0.1 localhost\n") || !write("nsswitch.conf", "hosts: files\n")) {
        ADD_FAILURE() << "cannot write the private hosts database";
        return true;
    }
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(Inside), QStringLiteral("1"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The mount namespace keeps both bind mounts from the rest of the machine, and the new network
    // namespace has no link to the outside. In the script $0 is "sh" and $1 the temporary folder;
    // after the shift, "$@" is this test program with a filter for the current test, for example
    // SystemHostResolverTest.ResolvesLocalhostAndLiterals.
    run.start(QStringLiteral("unshare"),
              {QStringLiteral("--mount"), QStringLiteral("--net"), QStringLiteral("--"),
               QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$1/hosts\" /etc/hosts && "
                              "mount --bind \"$1/nsswitch.conf\" /etc/nsswitch.conf && "
                              "shift && exec \"$@\""),
               QStringLiteral("sh"), etc.path(), QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
    const bool finished = run.waitForFinished(60000);
    const QByteArray output = run.readAll();
    // The exit code alone is not enough: it is also 0 when the filter matches nothing or the inner
    // test skips itself, and the output then says 0 tests.
    EXPECT_TRUE(finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                output.contains("[  PASSED  ] 1 test"))
        << output.toStdString();
    // Also true after a failure, which is already recorded; the body must not run out here.
    return true;
}

// Collects the errors of one lookup; a number and its text share an index.
struct ErrorSpy
{
    explicit ErrorSpy(clsGetIPListByName &lookup)
    {
        // Without a receiver object the connection lasts as long as the lookup and keeps a pointer
        // to this spy, so the spy may not be moved, nor the lookup used after the spy is gone.
        QObject::connect(&lookup, &clsGetIPListByName::Error,
                         [this](int number, const QString &text) {
                             numbers << number;
                             texts << text;
                         });
    }
    QList<int> numbers;
    QStringList texts;
};

const QStringList kThree = {QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2"),
                            QStringLiteral("192.0.2.3")};

TEST(GetIPListByNameTest, WalksTheListWithClamping)
{
    TableHostResolver table;
    table.setAddresses(QStringLiteral("three.example"), kThree);
    clsGetIPListByName lookup(table, waiter);
    ErrorSpy spy(lookup);

    EXPECT_EQ(lookup.GetIPListByName(QStringLiteral("  three.example  ")), kThree);
    // The spaces are gone before the resolver sees the name.
    EXPECT_EQ(table.lookedUp(), QStringList{QStringLiteral("three.example")});
    EXPECT_EQ(lookup.IPCount(), 3);

    // Each step: optional IPIndex write, the IP() argument, expected address and IPIndex.
    const struct
    {
        int writeIndex; // -100: no write
        qint16 argument;
        const char *address;
        qint16 indexAfter;
    } steps[] = {
        {-100, 0, "192.0.2.1", 1}, {-100, 2, "192.0.2.2", 2}, {-100, 0, "192.0.2.2", 2},
        {-100, 9, "192.0.2.3", 3}, {-100, 0, "192.0.2.3", 3}, {0, 0, "192.0.2.1", 1},
        {3, 0, "192.0.2.3", 3},    {7, 0, "192.0.2.3", 3},    {-100, -4, "192.0.2.1", 1},
    };
    // The steps share one lookup, so each starts from the index the last one left. Argument 0
    // means the current index: after IP(2), IP(0) gives the second address again. Values outside 1
    // to 3 go to the nearer end: 9 and a written 7 end at 3, -4 and a written 0 at 1.
    for (const auto &s : steps) {
        if (s.writeIndex != -100)
            lookup.setIPIndex(static_cast<qint16>(s.writeIndex));
        EXPECT_EQ(lookup.IP(s.argument), QLatin1String(s.address))
            << "write " << s.writeIndex << " arg " << s.argument;
        EXPECT_EQ(lookup.IPIndex(), s.indexAfter);
    }
    // A fresh lookup starts at the first address again.
    lookup.IP(3);
    // The last step left the index at 1, so the move to 3 just before is what makes the restart
    // visible.
    lookup.GetIPListByName(QStringLiteral("three.example"));
    EXPECT_EQ(lookup.IP(), QStringLiteral("192.0.2.1"));
    // Clamping is not an error and announces nothing.
    EXPECT_TRUE(spy.numbers.isEmpty());
}

// Covers a name the table lacks, set errors with and without a known text, and a name with an
// empty address list, which counts as 11004 just like an error set to that number.
TEST(GetIPListByNameTest, FailuresAreAnnouncedAndLeaveOneEmptyAddress)
{
    TableHostResolver table;
    table.setAddresses(QStringLiteral("three.example"), kThree);
    table.setError(QStringLiteral("again.example"), 11002);
    table.setError(QStringLiteral("broken.example"), 11003);
    table.setError(QStringLiteral("nodata.example"), 11004);
    table.setError(QStringLiteral("odd.example"), 12345);
    table.setAddresses(QStringLiteral("empty.example"), {});

    const struct
    {
        const char *name;
        int number;
        const char *text;
    } cases[] = {
        {"missing.example", 11001, "Authoritative answer host not found."},
        {"again.example", 11002, "Nonauthoritative host not found, or server failure."},
        {"broken.example", 11003, "A nonrecoverable error occurred."},
        {"nodata.example", 11004, "Valid name, no data record of requested type."},
        {"empty.example", 11004, "Valid name, no data record of requested type."},
        {"odd.example", 12345, ""},
    };
    for (const auto &c : cases) {
        clsGetIPListByName lookup(table, waiter);
        ErrorSpy spy(lookup);
        lookup.GetIPListByName(QStringLiteral("three.example"));
        // A good lookup and a move to the second address come first, so that the old addresses can
        // be seen to go while the index stays.
        lookup.IP(2);

        EXPECT_TRUE(lookup.GetIPListByName(QLatin1String(c.name)).isEmpty()) << c.name;
        ASSERT_EQ(spy.numbers.size(), 1) << c.name;
        EXPECT_EQ(spy.numbers[0], c.number);
        EXPECT_EQ(spy.texts[0], QLatin1String(c.text));
        // The returned list is empty, but the object holds one empty address, so the count is 1
        // and not 0.
        EXPECT_EQ(lookup.IPCount(), 1);
        EXPECT_EQ(lookup.IPIndex(), 2); // a failed lookup leaves the index alone
        // Reading moves the index: 2 is clamped to the count of 1. The check for 2 therefore has
        // to come before this call.
        EXPECT_EQ(lookup.IP(), QString());
        EXPECT_EQ(lookup.IPIndex(), 1);
    }
}

// With a count of 0 there is no valid index to clamp to, and even IP(5) gives an empty string.
TEST(GetIPListByNameTest, BeforeAnyLookupNothingBreaks)
{
    TableHostResolver table;
    clsGetIPListByName lookup(table, waiter);
    EXPECT_EQ(lookup.IPCount(), 0);
    EXPECT_EQ(lookup.IP(5), QString());
}

TEST(SystemHostResolverTest, ResolvesLocalhostAndLiterals)
{
    if (RanInPrivateNamespace())
        return;
    SystemHostResolver resolver;
    clsGetIPListByName lookup(resolver, waiter);
    ErrorSpy spy(lookup);

    const QStringList local = lookup.GetIPListByName(QStringLiteral(" localhost "));
    EXPECT_TRUE(local.contains(QStringLiteral("127.0.0.1")))
        << local.join(QLatin1Char(',')).toStdString();
    for (const QString &a : local)
        EXPECT_EQ(QHostAddress(a).protocol(), QAbstractSocket::IPv4Protocol) << a.toStdString();

    // The private hosts file does not list this address, so a literal must be its own answer.
    EXPECT_EQ(lookup.GetIPListByName(QStringLiteral("192.0.2.7")),
              QStringList{QStringLiteral("192.0.2.7")});
    EXPECT_TRUE(spy.numbers.isEmpty());

    EXPECT_TRUE(lookup.GetIPListByName(QStringLiteral("nonexistent.invalid")).isEmpty());
    ASSERT_EQ(spy.numbers.size(), 1);
    EXPECT_EQ(spy.numbers[0], 11001);
    EXPECT_EQ(spy.texts[0], QStringLiteral("Authoritative answer host not found."));

    // A control character must not cut the name short into one that resolves.
    EXPECT_TRUE(lookup.GetIPListByName(QStringLiteral("localhost\nexample")).isEmpty());
    // The second error in the list; value() gives 0 instead of reading past the end if none was
    // announced.
    EXPECT_EQ(spy.numbers.value(1), 11001);
}

// Builds the expected list from the interfaces that are up and not loopback, IPv4 only, and
// compares the order too. No name is looked up, so the test needs no private namespace. On a
// machine without such an address the list is empty and the lookup must report failure.
TEST(SystemHostResolverTest, EmptyNameGivesOwnNonLoopbackAddresses)
{
    QStringList expected;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) ||
            (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                expected << e.ip().toString();
        }
    }
    SystemHostResolver resolver;
    // A name of spaces alone counts as empty.
    const HostLookup result = resolver.lookup(QStringLiteral("   "), waiter);
    EXPECT_EQ(result.addresses, expected);
    EXPECT_EQ(result.ok(), !expected.isEmpty());
    for (const QString &a : result.addresses)
        EXPECT_FALSE(a.startsWith(QLatin1String("127."))) << a.toStdString();
}

TEST(SystemHostResolverTest, PrefetchedAnswersServeOneLookupEach)
{
    if (RanInPrivateNamespace())
        return;
    SystemHostResolver resolver;
    // The second name has spaces around it, but is asked for below without them.
    resolver.prefetch({QStringLiteral("localhost"), QStringLiteral(" 192.0.2.9 "),
                       QStringLiteral("nonexistent.invalid")});
    EXPECT_TRUE(resolver.lookup(QStringLiteral("localhost"), waiter)
                    .addresses.contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(resolver.lookup(QStringLiteral("192.0.2.9"), waiter).addresses,
              QStringList{QStringLiteral("192.0.2.9")});
    // A name that cannot be found gives the same error after a prefetch as in a direct lookup.
    EXPECT_EQ(resolver.lookup(QStringLiteral("nonexistent.invalid"), waiter).error,
              LookupError::HostNotFound);
    // Taken once; the next lookup of the same name asks again.
    EXPECT_EQ(resolver.lookup(QStringLiteral("192.0.2.9"), waiter).addresses,
              QStringList{QStringLiteral("192.0.2.9")});
    resolver.prefetch({QStringLiteral("localhost")});
    resolver.clearPrefetch(); // an unused prefetch is simply dropped
}

} // namespace
