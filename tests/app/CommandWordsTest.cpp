// SPDX-License-Identifier: MIT
#include "CommandWords.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandWords, CommandWordsMatchWholeTextInAnyCase)
{
    const struct
    {
        const char *text;
        ShellCommand expected;
    } cases[] = {
        {"-systray", ShellCommand::ShowTrayIcon},
        {"-SysTray", ShellCommand::ShowTrayIcon},
        {"-nosystray", ShellCommand::RemoveTrayIcon},
        {"shutdown", ShellCommand::Shutdown},
        {"SHUTDOWN", ShellCommand::Shutdown},
        {"ShutDown", ShellCommand::Shutdown},
        // No trimming and no splitting: these only show the window.
        {"shutdown now", ShellCommand::ShowWindow},
        {" shutdown", ShellCommand::ShowWindow},
        {"shutdown ", ShellCommand::ShowWindow},
        {"", ShellCommand::ShowWindow},
        {"--systray", ShellCommand::ShowWindow},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClassifyCommand(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(CommandWords, ForwardPayloadCarriesTextOrOneZeroByte)
{
    EXPECT_EQ(EncodeForwardPayload(QString()), QByteArray(1, '\0'));
    EXPECT_EQ(EncodeForwardPayload(QStringLiteral("-systray")), QByteArray("-systray"));
    EXPECT_EQ(DecodeForwardPayload(QByteArray(1, '\0')), QString());
    EXPECT_EQ(DecodeForwardPayload(QByteArray("SHUTDOWN")), QStringLiteral("SHUTDOWN"));
    EXPECT_FALSE(DecodeForwardPayload(QByteArray()).has_value());
    const QString accented = QStringLiteral("-systray \u00e9\u00df");
    EXPECT_EQ(DecodeForwardPayload(EncodeForwardPayload(accented)), accented);
    // Two bytes starting with zero are not the empty command.
    EXPECT_EQ(DecodeForwardPayload(QByteArray("\0a", 2))->size(), 2);
}

} // namespace
