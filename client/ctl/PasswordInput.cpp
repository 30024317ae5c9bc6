// SPDX-License-Identifier: MIT
#include "PasswordInput.h"

#include <QStringDecoder>

#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;

// A signal that ends the program while echo is off must not leave the terminal blind.
void RestoreEchoAndRaise(int number)
{
    // Runs inside a signal handler, so it keeps to tcsetattr, signal and raise. The default action
    // has to be set before raising again, so that the program ends by the same signal and its
    // parent sees that.
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    std::signal(number, SIG_DFL);
    std::raise(number);
}

} // namespace

std::optional<QString> ReadPasswordLine(QString *error)
{
    std::string line;
    // The end of input closes a line as a newline does, so piped text without a final newline is
    // accepted.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        // Tested before the byte is added: 1024 bytes fit, and one more refuses the whole line
        // instead of cutting it short.
        if (line.size() >= static_cast<size_t>(MaxPasswordBytes)) {
            *error = QStringLiteral("the password is longer than %1 bytes").arg(MaxPasswordBytes);
            return std::nullopt;
        }
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        *error = QStringLiteral("no password on the first line of standard input");
        return std::nullopt;
    }
    // A byte that is no UTF-8 would become U+FFFD, and the provider would be sent another
    // password than the one typed.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString password = decoder(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    if (decoder.hasError()) {
        *error = QStringLiteral("the password is not valid UTF-8 text; set the terminal or the "
                                "input to UTF-8");
        return std::nullopt;
    }
    return password;
}

std::optional<QString> PromptPassword(const QString &prompt, QString *error)
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
        *error = QStringLiteral("standard input is no terminal to ask for the password on; "
                                "give it with --password-stdin");
        return std::nullopt;
    }
    // The prompt goes to standard error, so redirected standard output stays free of it.
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);

    // The handlers go in after tcgetattr has filled g_savedTerminal and before echo goes off, so
    // they have a state to restore.
    const int endSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (const int number : endSignals)
        std::signal(number, RestoreEchoAndRaise);
    struct termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the Enter key's newline, so later output starts on a line of its own.
    quiet.c_lflag |= ECHONL;
    // Set before the terminal changes and cleared only after it is restored, so a signal at either
    // edge restores once too often rather than not at all.
    g_echoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::optional<QString> password = ReadPasswordLine(error);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_echoOff = 0;
    for (const int number : endSignals)
        std::signal(number, SIG_DFL);
    return password;
}
