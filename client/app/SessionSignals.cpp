// SPDX-License-Identifier: MIT
#include "SessionSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries a signal from its handler into the event loop: OnSignal writes the number as one byte
// into this process-wide pipe, and the notifier has OnReadable emit endRequested for each byte
// read. The handlers are installed after the pipe is open and removed before it closes.
int g_pipe[2] = {-1, -1};
const int Handled[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int number)
{
    // The write may change errno under the code that the signal interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing else is safe inside a signal handler; a full pipe only drops a repeat.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SessionSignals::SessionSignals(QObject *parent) : QObject(parent)
{
    // With the pipe already open, or pipe2 failing, m_notifier stays null and the destructor
    // leaves pipe and handlers alone.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionSignals::OnReadable);
    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Handled)
        sigaction(number, &action, nullptr);
}

SessionSignals::~SessionSignals()
{
    if (!m_notifier)
        return;
    for (int number : Handled)
        std::signal(number, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SessionSignals::OnReadable()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit endRequested(byte);
}
