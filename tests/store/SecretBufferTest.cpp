// SPDX-License-Identifier: MIT
// The password's buffer: pages that core dumps leave out, holding what was set last.
#include "SecretBuffer.h"
#include "Settings.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The mappings of this process that core dumps leave out ("dd" among their VmFlags).
int DontDumpMappings()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.startsWith("VmFlags:") && line.split(' ').contains("dd"))
            ++count;
    }
    return count;
}

TEST(SecretBufferTest, KeepsTheLastTextInPagesLeftOutOfCoreDumps)
{
    const int before = DontDumpMappings();
    {
        SecretBuffer buffer;
        EXPECT_TRUE(buffer.isEmpty());
        const QString texts[] = {QStringLiteral("short"), QString(5000, QLatin1Char('x')),
                                 QStringLiteral("p\u00e4ss w\u00f6rd"), QString()};
        for (const QString &text : texts) {
            buffer.set(text);
            EXPECT_EQ(buffer.text(), text);
            EXPECT_EQ(buffer.isEmpty(), text.isEmpty());
        }
        buffer.set(QStringLiteral("kept"));
        EXPECT_TRUE(buffer.keptFromDumps());
        EXPECT_EQ(DontDumpMappings(), before + 1);
    }
    // Unmapped with the buffer.
    EXPECT_EQ(DontDumpMappings(), before);

    Settings settings;
    settings.setPassword(QStringLiteral("s3cret"));
    EXPECT_EQ(settings.password(), QStringLiteral("s3cret"));
    EXPECT_EQ(DontDumpMappings(), before + 1);
}

} // namespace
