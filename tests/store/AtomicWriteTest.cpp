// SPDX-License-Identifier: MIT
#include "DomainList.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "TestFiles.h"
#include "clsINI.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr int Entries = 300;

// Every entry of one generation carries the generation's number, so a file mixing two
// writes or cut short shows at once.
void FillGeneration(DomainList &list, Settings &settings, int generation)
{
    list.clear();
    for (int n = 1; n <= Entries; ++n) {
        list.append({QStringLiteral("g%1-h%2.example").arg(generation).arg(n),
                     QStringLiteral("http://127.0.0.1/update?g=%1&h=%2").arg(generation).arg(n),
                     QStringLiteral("10.0.%1.%2").arg(generation % 256).arg(n % 256),
                     QString(),
                     n % 2 == 0,
                     {}});
    }
    settings.setUserName(QStringLiteral("user%1").arg(generation));
    settings.setPassword(QStringLiteral("password of generation %1").arg(generation));
}

// Returns the generation the file holds, or -1 with a failure recorded.
int CheckedGeneration(const QString &path)
{
    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "file cut short, " << bytes.size() << " bytes";
    clsINI ini;
    ini.setINIFile(path);
    Settings settings;
    DomainList list;
    const QStringList problems = LoadSettings(ini, settings) + LoadDomainList(ini, list);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(list.count(), Entries);
    if (list.count() != Entries)
        return -1;
    const int generation = settings.userName().mid(4).toInt();
    DomainList expectedList;
    Settings expectedSettings;
    FillGeneration(expectedList, expectedSettings, generation);
    EXPECT_EQ(settings.password(), expectedSettings.password());
    for (int row = 0; row < Entries; ++row) {
        const DomainEntry &got = list.at(row);
        const DomainEntry &want = expectedList.at(row);
        if (got.domain != want.domain || got.updateUrl != want.updateUrl ||
            got.currentIp != want.currentIp || got.enabled != want.enabled) {
            ADD_FAILURE() << "row " << row << " is not of generation " << generation;
            return -1;
        }
    }
    return generation;
}

TEST(AtomicWrite, KilledWriterLeavesOldOrNewFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tarvio.ini"));
    {
        clsINI ini;
        ini.setINIFile(path);
        DomainList list;
        Settings settings;
        FillGeneration(list, settings, 0);
        ASSERT_TRUE(SaveSettings(ini, settings).isEmpty());
        ASSERT_TRUE(SaveDomainList(ini, list).isEmpty());
    }

    int last = 0;
    for (int round = 0; round < 40; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--ini-writer"), path});
        ASSERT_TRUE(child.waitForStarted());
        // The kill waits for the first whole write, however slowly the child starts (a
        // sanitizer build takes longer than the longest pause below).
        ASSERT_TRUE(child.waitForReadyRead(20000)) << "round " << round;
        QThread::msleep(QRandomGenerator::global()->bounded(10, 80));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();
        const int generation = CheckedGeneration(path);
        ASSERT_GE(generation, last) << "round " << round;
        last = generation;
    }
    // The children did get to write, so the kills met them at work.
    EXPECT_GT(last, 0);

    // The next save clears the temporary files that the killed writers left behind.
    {
        clsINI ini;
        ini.setINIFile(path);
        DomainList list;
        Settings settings;
        FillGeneration(list, settings, last + 1);
        ASSERT_TRUE(SaveSettings(ini, settings).isEmpty());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("tarvio.ini")});
}

} // namespace

int RunIniWriter(const QString &path)
{
    clsINI ini;
    ini.setINIFile(path);
    Settings settings;
    DomainList list;
    LoadSettings(ini, settings);
    int generation = settings.userName().mid(4).toInt();
    for (bool first = true;; first = false) {
        {
            FillGeneration(list, settings, ++generation);
            // Both saves belong to one write, as at every close of the window.
            clsINI::Batch batch(ini);
            SaveSettings(ini, settings);
            SaveDomainList(ini, list);
        }
        if (first) {
            std::fputs("written\n", stdout);
            std::fflush(stdout);
        }
    }
}
