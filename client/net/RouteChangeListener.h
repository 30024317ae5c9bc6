// SPDX-License-Identifier: MIT
#pragma once

#include "AddressRepeatFilter.h"
#include "RouteMessages.h"

#include <QObject>
#include <QString>

#include <vector>

class QSocketNotifier;

// Listens to the kernel's announcements of IPv4 and IPv6 address and route changes
// (rtnetlink). The socket is read only when the kernel has written to it, so an idle
// machine costs nothing. Changes on loopback interfaces are left out, and so are
// announcements that only repeat an address as it was (AddressRepeatFilter).
class RouteChangeListener : public QObject
{
    Q_OBJECT

public:
    explicit RouteChangeListener(QObject *parent = nullptr);
    ~RouteChangeListener() override;

    // Opens the socket in the calling thread's network namespace. False, with the reason
    // in errorString(), when the system does not allow it; the listener then stays silent.
    bool open();
    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

signals:
    // One datagram's worth of changes that may move the machine's address.
    void changed(const QList<RouteEvent> &events);

private:
    void readPending();
    void close();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<char> m_buffer;
    AddressRepeatFilter m_repeats;
    QString m_error;
};
