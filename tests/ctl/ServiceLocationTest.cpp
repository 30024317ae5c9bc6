// SPDX-License-Identifier: MIT
#include "ServiceLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Checks which settings file LocateService finds for a service, and what it says when it finds
// none. The fixture writes unit files, drop-ins and parameters into a temporary directory, passes
// that directory in through TARVKEEP_UNIT_DIR, and compares the returned path or error text. The
// files stay for the whole test, so the loops remove or rewrite them before each lookup. A unit
// must carry the marker line to be accepted. The last test covers the splitting of Environment=
// values on its own, without files.
const QByteArray Marker = "# Installed by tarvkeep -install; tarvkeep -uninstall removes it.\n";

// Takes the home from the account database, so the expectations hold where nobody or root lives
// elsewhere. An unknown account gives a null string.
QString HomeOf(const char *user)
{
    const struct passwd *entry = ::getpwnam(user);
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

class ServiceLocationTest : public ::testing::Test
{
protected:
    QTemporaryDir units;

    void Write(const QString &name, const QByteArray &text)
    {
        // Creates the parent as well, since a name such as Dyn.service.d/override.conf lies in a
        // directory that may not exist yet.
        QDir().mkpath(QFileInfo(units.filePath(name)).absolutePath());
        QFile file(units.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, so a Locate that follows reads
        // the whole text.
        file.write(text);
    }
    ServiceLocation Locate(bool root, const QString &name = QStringLiteral("Dyn"))
    {
        // Starts empty, so nothing from the environment of the test run reaches the lookup.
        QProcessEnvironment env;
        env.insert(QStringLiteral("TARVKEEP_UNIT_DIR"), units.path());
        // No expected path lies under this home: a lookup that took the caller's HOME instead of
        // the account's would fail.
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/caller"));
        return LocateService(name, env, root);
    }
};

// The settings file is found as the client under the unit would find it: the unit's
// TARVIO_HOME (with its specifiers, its drop-ins last), else its account's home.
TEST_F(ServiceLocationTest, TheUnitsEnvironmentAndAccountGiveTheSettingsFile)
{
    struct Case
    {
        const char *service; // the [Service] lines
        const char *dropIn;  // a drop-in's [Service] lines, or nullptr
        bool root;           // a system unit
        QString iniFile;
    };
    const QString caller = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_dir);
    // For a system unit %S/%N becomes /var/lib/Dyn. An empty Environment= in a drop-in discards
    // the unit's assignments, which leads back to root's home.
    const Case cases[] = {
        {"User=nobody\n", nullptr, true,
         HomeOf("nobody") + QStringLiteral("/.config/tarvio/tarvio.ini")},
        {"", nullptr, true, HomeOf("root") + QStringLiteral("/.config/tarvio/tarvio.ini")},
        {"Environment=TARVIO_HOME=%S/%N\n", nullptr, true,
         QStringLiteral("/var/lib/Dyn/tarvio.ini")},
        {"Environment=\"XDG_CONFIG_HOME=/srv/conf\" https_proxy=http://p:3128\n", nullptr, true,
         QStringLiteral("/srv/conf/tarvio/tarvio.ini")},
        {"Environment=TARVIO_HOME=%S/%N\n", "[Service]\nEnvironment=\"TARVIO_HOME=/srv/a b\"\n",
         true, QStringLiteral("/srv/a b/tarvio.ini")},
        {"Environment=TARVIO_HOME=/srv/x\n", "[Service]\nEnvironment=\n", true,
         HomeOf("root") + QStringLiteral("/.config/tarvio/tarvio.ini")},
        {"User=nobody\nEnvironment=TARVIO_HOME=%h/dyn\n", nullptr, true,
         HomeOf("nobody") + QStringLiteral("/dyn/tarvio.ini")},
        // A user service: its user's own home, whatever User= says.
        {"User=nobody\n", nullptr, false, caller + QStringLiteral("/.config/tarvio/tarvio.ini")},
    };
    for (const Case &c : cases) {
        // Without this the empty Environment= of one case would also clear the next case's
        // TARVIO_HOME=%h/dyn.
        QDir(units.filePath(QStringLiteral("Dyn.service.d"))).removeRecursively();
        Write(QStringLiteral("Dyn.service"), Marker + "[Unit]\nDescription=Dyn\n\n[Service]\n" +
                                                 "ExecStart=\"/usr/bin/tarvkeep\"\n" + c.service);
        if (c.dropIn)
            Write(QStringLiteral("Dyn.service.d/override.conf"), c.dropIn);
        const ServiceLocation location = Locate(c.root);
        ASSERT_TRUE(location.paths) << c.service << location.error.toStdString();
        EXPECT_EQ(location.paths->iniFile, c.iniFile) << c.service;
    }

    // A portable copy named by the parameters' Command keeps its tarvio.ini beside it.
    QTemporaryDir portable;
    QFile beside(portable.filePath(QStringLiteral("tarvio.ini")));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();
    QDir(units.filePath(QStringLiteral("Dyn.service.d"))).removeRecursively();
    // Names neither an account nor TARVIO_HOME, so only the Command can lead away from root's
    // home.
    Write(QStringLiteral("Dyn.service"), Marker + "[Service]\n");
    Write(QStringLiteral("Dyn.parameters"),
          "[Parameters]\nCommand=\"" + portable.filePath(QStringLiteral("tarvioupdate")).toUtf8() +
              "\" -systray\n");
    const ServiceLocation location = Locate(true);
    ASSERT_TRUE(location.paths) << location.error.toStdString();
    EXPECT_EQ(location.paths->iniFile, portable.filePath(QStringLiteral("tarvio.ini")));
}

TEST_F(ServiceLocationTest, WhatCannotBeReadIsSaidAndNothingGuessed)
{
    struct Case
    {
        const char *unit; // nullptr: no unit at all
        const char *error;
    };
    // The second row has a valid TARVIO_HOME and is refused for the missing marker alone.
    const Case cases[] = {
        {nullptr, "the service Dyn is not installed (no "},
        {"[Service]\nEnvironment=TARVIO_HOME=/srv\n", "was not installed by tarvkeep"},
        {"# Installed by tarvkeep -install; tarvkeep -uninstall removes it.\n[Service]\n"
         "Environment=\"TARVIO_HOME=/srv\n",
         "its line 'Environment=\"TARVIO_HOME=/srv' cannot be read"},
        {"# Installed by tarvkeep -install; tarvkeep -uninstall removes it.\n[Service]\n"
         "Environment=TARVIO_HOME=%Z/x\n",
         "with a specifier that tarvioctl does not expand"},
        {"# Installed by tarvkeep -install; tarvkeep -uninstall removes it.\n[Service]\n"
         "User=no-such-account-here\n",
         "runs as 'no-such-account-here', which is no account here"},
    };
    for (const Case &c : cases) {
        // Keeps a row without a unit from finding the one of the row before it.
        QFile::remove(units.filePath(QStringLiteral("Dyn.service")));
        if (c.unit)
            Write(QStringLiteral("Dyn.service"), c.unit);
        const ServiceLocation location = Locate(true);
        EXPECT_FALSE(location.paths) << c.error;
        // Compares a part only, as some messages go on after it.
        EXPECT_TRUE(location.error.contains(QLatin1String(c.error)))
            << location.error.toStdString();
    }
}

TEST(ServiceEnvironment, SplitsAssignmentsAsSystemdDoes)
{
    EXPECT_EQ(SplitEnvironmentValue(QStringLiteral("A=1 \"B=two words\" 'C=x\\'y' D=a\\ b")),
              (QStringList{QStringLiteral("A=1"), QStringLiteral("B=two words"),
                           QStringLiteral("C=x'y"), QStringLiteral("D=a b")}));
    // An unclosed quote, or a word without an equals sign, fails the whole value instead of giving
    // a partial list.
    EXPECT_FALSE(SplitEnvironmentValue(QStringLiteral("\"A=1")));
    EXPECT_FALSE(SplitEnvironmentValue(QStringLiteral("novalue")));
}

} // namespace
