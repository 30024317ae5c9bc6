// SPDX-License-Identifier: MIT
#include "DomainList.h"
#include "ServerSettings.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "TestFiles.h"
#include "clsINI.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The account of nobody: another user, for the cases that need root to set up.
constexpr uid_t Nobody = 65534;
// A group other than root's own, for the folder that a shared group can write.
constexpr gid_t UsersGroup = 100;

// Both sections hold values that differ from the defaults, so any use of the file shows in the
// server settings or the user name.
const QByteArray Planted = "[Servers]\r\nMakerServer=http://planted.example\r\n"
                           "[Main]\r\nUserName=planted\r\n";

// The POSIX calls below take the file name as bytes. The result is a temporary, so its constData()
// may be used only within the same full expression.
QByteArray Name(const QString &path)
{
    return QFile::encodeName(path);
}

QStringList ContainingAll(const QStringList &lines, const QString &part)
{
    return lines.filter(part);
}

// Each case plants a file, lets setUp change owners or modes, then loads and saves through one
// clsINI. An accepted file must deliver its values. A refused one must leave the defaults in
// force, be reported once per direction and stay byte for byte as it was.
TEST(FileSafety, SettingsFileOthersCouldHavePutThereIsNeitherUsedNorWritten)
{
    struct Case
    {
        const char *name;
        // Giving files to another user takes root, so these cases are passed over in an ordinary
        // run.
        bool needsRoot;
        // Prepares the folder that holds tarvio.ini (already holding Planted).
        std::function<void(const QString &folder, const QString &file)> setUp;
        const char *refusal; // part of the message; nullptr: the file is used
    };
    auto chmodFolder = [](mode_t mode) {
        // The mode is captured by copy because the returned lambda outlives the call that made it.
        return [mode](const QString &folder, const QString &) {
            ::chmod(Name(folder).constData(), mode);
        };
    };
    // The two world-writable folders differ only in the sticky bit. With it, other users can add
    // files but cannot remove or rename one that is not theirs, so 01777 is accepted where 0777 is
    // refused.
    const Case cases[] = {
        {"folder everybody can write", false, chmodFolder(0777), "other users can write"},
        {"sticky shared folder", false, chmodFolder(01777), nullptr},
        {"folder of the user's own group", true,
         [](const QString &folder, const QString &) {
             ::chmod(Name(folder).constData(), 0770);
             // Owner and group are both root's, so group write access opens the folder to no
             // shared group and mode 0770 is accepted.
             ASSERT_EQ(::chown(Name(folder).constData(), 0, 0), 0);
         },
         nullptr},
        {"folder a shared group can write", true,
         [](const QString &folder, const QString &) {
             ASSERT_EQ(::chown(Name(folder).constData(), 0, UsersGroup), 0);
             ::chmod(Name(folder).constData(), 0770);
         },
         "other users can write"},
        {"folder of another user", true,
         [](const QString &folder, const QString &) {
             ASSERT_EQ(::chown(Name(folder).constData(), Nobody, Nobody), 0);
         },
         "belongs to the user"},
        {"file of another user", true,
         [](const QString &, const QString &file) {
             ASSERT_EQ(::chown(Name(file).constData(), Nobody, Nobody), 0);
         },
         "belongs to the user"},
        {"link of another user to the user's file", true,
         [](const QString &folder, const QString &file) {
             // The user's file moves to real.ini and a relative link takes its old name. The file
             // behind the link still belongs to the user, so only a check of the link itself can
             // refuse this case.
             const QString real = folder + QStringLiteral("/real.ini");
             ASSERT_EQ(::rename(Name(file).constData(), Name(real).constData()), 0);
             ASSERT_EQ(::symlink("real.ini", Name(file).constData()), 0);
             // lchown changes the owner of the link, whereas chown would follow it and give away
             // real.ini.
             ASSERT_EQ(::lchown(Name(file).constData(), Nobody, Nobody), 0);
         },
         "symbolic link of the user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        QTemporaryDir dir;
        // The subfolder takes the changes of owner and mode, so the temporary folder around it
        // keeps its own.
        const QString folder = dir.filePath(QStringLiteral("home"));
        const QString file = folder + QStringLiteral("/tarvio.ini");
        ASSERT_TRUE(QDir().mkdir(folder));
        WriteBytes(file, Planted);
        c.setUp(folder, file);
        // Read after setUp, and in the link case through the link, so that the comparison at the
        // end covers the state the load and save met.
        const QByteArray before = ReadBytes(file);

        clsINI ini;
        ini.setINIFile(file);
        QStringList observed;
        ini.setErrorObserver([&](const QString &problem) { observed << problem; });
        // This is the first read of the file, yet its refusal is expected in the list that
        // LoadSettings returns, and only once there, although both calls read the same file.
        const ServerSettings servers = LoadServerSettings(ini);
        Settings settings;
        const QStringList loadProblems = LoadSettings(ini, settings);
        settings.setUserName(QStringLiteral("typed later"));
        const QStringList saveProblems = SaveSettings(ini, settings);

        if (!c.refusal) {
            EXPECT_EQ(servers.makerServer, QStringLiteral("http://planted.example"));
            EXPECT_TRUE(loadProblems.isEmpty() && saveProblems.isEmpty())
                << (loadProblems + saveProblems).join(QLatin1Char('\n')).toStdString();
            continue;
        }
        const QString why = QString::fromUtf8(c.refusal);
        // A default-constructed ServerSettings stands for the built-in values, so the test holds
        // when those change.
        EXPECT_EQ(servers.makerServer, ServerSettings().makerServer);
        EXPECT_EQ(settings.userName(), QStringLiteral("typed later"));
        // Refused once on loading, for the status log and the second channel alike ...
        EXPECT_EQ(ContainingAll(loadProblems, QStringLiteral("is not used")).size(), 1);
        EXPECT_EQ(ContainingAll(loadProblems, why).size(), 1);
        // ... and once for the batch of writes that did not happen.
        EXPECT_EQ(ContainingAll(saveProblems, QStringLiteral("was not written")).size(), 1);
        // The observer must have seen the same messages in the same order as the two returned
        // lists, with none extra from LoadServerSettings.
        EXPECT_EQ(observed, loadProblems + saveProblems);
        EXPECT_EQ(ReadBytes(file), before);
        // Counting hidden files too shows that the refused save left no temporary file: one entry
        // is expected, or two where the link case added real.ini.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
                  QFileInfo(folder + QStringLiteral("/real.ini")).exists() ? 2 : 1);
    }
}

// Saving through a link would let the link choose which file gets overwritten. The save must put a
// regular file in the link's place and leave the target's bytes alone.
TEST_F(IniFileTest, LinkInTheFilesPlaceIsReplacedNotFollowed)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("victim"));
    WriteBytes(target, "[Main]\r\nUserName=old\r\n");
    ASSERT_EQ(::symlink(Name(target).constData(), Name(path).constData()), 0);

    EXPECT_TRUE(
        ini.SaveKeyValue(QStringLiteral("Main"), QStringLiteral("UserName"), QStringLiteral("u")));
    EXPECT_EQ(ReadBytes(target), "[Main]\r\nUserName=old\r\n");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(text(), QStringLiteral("[Main]\r\nUserName=u\r\n"));
}

// Mode 0444 alone would not stop a save that replaces the file, since a rename needs write access
// to the folder and not to the file. The refusal therefore has to come from looking at the mode.
TEST_F(IniFileTest, FileMadeReadOnlyStaysAsItIsAndTheFailedSaveIsReported)
{
    WriteBytes(path, "[Main]\r\nUserName=kept\r\n");
    ASSERT_EQ(::chmod(Name(path).constData(), 0444), 0);
    Settings settings;
    ASSERT_TRUE(LoadSettings(ini, settings).isEmpty());
    EXPECT_EQ(settings.userName(), QStringLiteral("kept"));

    settings.setUserName(QStringLiteral("changed"));
    const QStringList problems = SaveSettings(ini, settings);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(QStringLiteral("read-only")))
        << problems.first().toStdString();
    EXPECT_EQ(ReadBytes(path), "[Main]\r\nUserName=kept\r\n");
    EXPECT_EQ(ModeOf(path), 0444);
    // What is on disk is what the next read sees.
    EXPECT_EQ(ini.GetKeyValue(QStringLiteral("Main"), QStringLiteral("UserName")),
              QStringLiteral("kept"));
}

TEST_F(IniFileTest, LeftoversOfKilledSavesAreRemovedAtTheNextSave)
{
    struct Leftover
    {
        const char *name;
        bool removed;
    };
    // A name counts as a temporary file when the ini name with a leading dot is followed by a dot
    // and exactly six letters or digits. Ab12Cd7 has seven characters and Ab-2Cd contains a
    // hyphen, so both stay.
    const Leftover leftovers[] = {
        {".tarvio.ini.Ab12Cd", true},   // a killed save's whole temporary file
        {".tarvio.ini.zzzzzz", true},   //
        {".tarvio.ini.Busy01", false},  // being written: its lock is held
        {".tarvio.ini.bak", false},     // not the temporary pattern
        {".tarvio.ini.Ab12Cd7", false}, //
        {".tarvio.ini.Ab-2Cd", false},  //
        {".other.ini.Ab12Cd", false},   // another file's
        {".tarvio.ini.Link01", false},  // a link, not a file
        {".tarvio.ini.Nobody", false},  // another user's (set up as root only)
    };
    for (const Leftover &leftover : leftovers)
        WriteBytes(dir.filePath(QString::fromLatin1(leftover.name)), "[Main]\r\nUserName=x\r\n");
    const QString link = dir.filePath(QStringLiteral(".tarvio.ini.Link01"));
    // The loop above made a regular file under this name, and symlink fails when the name is
    // taken.
    QFile::remove(link);
    ASSERT_EQ(::symlink(".tarvio.ini.bak", Name(link).constData()), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(Name(dir.filePath(QStringLiteral(".tarvio.ini.Nobody"))).constData(),
                          Nobody, Nobody),
                  0);
    }
    // The lock belongs to this open descriptor and conflicts with one tried through another open,
    // even within the same process. It has to stay open until the checks are done, since closing
    // it releases the lock.
    const int busy =
        ::open(Name(dir.filePath(QStringLiteral(".tarvio.ini.Busy01"))).constData(), O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    EXPECT_TRUE(ini.SaveKeyValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    for (const Leftover &leftover : leftovers) {
        const QString name = QString::fromLatin1(leftover.name);
        // Without root this file still belongs to the current user and fits the pattern, so the
        // expectation that it stays does not apply.
        if (name.endsWith(QLatin1String("Nobody")) && !root)
            continue;
        // exists() follows links and isSymLink() looks at the name itself, so a link counts as
        // present even if its target is gone.
        EXPECT_EQ(QFileInfo(dir.filePath(name)).exists() ||
                      QFileInfo(dir.filePath(name)).isSymLink(),
                  !leftover.removed)
            << leftover.name;
    }
    ::close(busy);
}

} // namespace
