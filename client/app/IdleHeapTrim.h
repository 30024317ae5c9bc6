// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Hands the heap's free pages back to the system once the client has been idle for a
// while. An update run, a list download or the window's first paint free much more than
// stays in use, and the C library keeps what was freed for the next burst: a client that
// then idles for hours would hold it all that time.
class IdleHeapTrim : public QObject
{
    Q_OBJECT

public:
    static constexpr int QuietMs = 3000;

    // The trim itself can be given, for tests; by default the C library's.
    explicit IdleHeapTrim(std::function<void()> trim = {}, int quietMs = QuietMs,
                          QObject *parent = nullptr);

public slots:
    // Work starts (no trim while it runs) or ends (the trim follows after the quiet time).
    void busyChanged(bool busy);

private:
    std::function<void()> m_trim;
    QTimer m_quiet;
};
