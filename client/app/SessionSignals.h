// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread (through a
// self-pipe), so that they end the program like a session end: save, then quit.
class SessionSignals : public QObject
{
    Q_OBJECT

public:
    explicit SessionSignals(QObject *parent = nullptr);
    ~SessionSignals() override;
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void endRequested(int signalNumber);

private:
    void OnReadable();
    QSocketNotifier *m_notifier = nullptr;
};
