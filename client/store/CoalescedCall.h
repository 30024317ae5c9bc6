// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs an action once for any number of requests: at the end of the current turn of the
// event loop, and during a long burst of requests not more often than every intervalMs.
// The views of a list that grows by a row per host or per line of an answer are laid out
// and repainted by the batch instead of by the row, however often the event loop turns
// meanwhile (a download lets it turn once per line).
class CoalescedCall : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultIntervalMs = 50;

    explicit CoalescedCall(std::function<void()> action, int intervalMs = DefaultIntervalMs,
                           QObject *parent = nullptr);

    // The action runs later, once for all requests made until then.
    void request();

private:
    void run();

    std::function<void()> m_action;
    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_sinceLastRun;
};
