// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtTestText.h"
#include "clsINI.h"

#include <sys/stat.h>

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void WriteBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

// The permission bits of the file or folder itself (a link is not followed); -1 when
// nothing is there.
inline int ModeOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

inline bool OnlyLettersDigitsPercent(const QString &text)
{
    for (const QChar c : text) {
        const char l = c.toLatin1();
        if (!((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z') || (l >= '0' && l <= '9') ||
              l == '%'))
            return false;
    }
    return true;
}

// A store pointed at tarvio.ini in a folder of its own, removed after the test.
class IniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("tarvio.ini"));
        ini.setINIFile(path);
    }

    QString text() const { return QString::fromUtf8(ReadBytes(path)); }

    QTemporaryDir dir;
    QString path;
    clsINI ini;
};
