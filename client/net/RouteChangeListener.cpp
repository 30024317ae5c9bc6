// SPDX-License-Identifier: MIT
#include "RouteChangeListener.h"

#include <QHash>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The kernel's datagrams on this socket stay well below this.
constexpr std::size_t BufferSize = std::size_t{32} * 1024;
// Datagrams read per wake-up before the event loop gets its turn again; the notifier
// fires once more for the rest.
constexpr int DatagramsPerWakeUp = 64;

// A loopback interface may carry any address (an anycast address on lo, say), but local
// detection never looks at it. An interface that is already gone counts as one that
// mattered: its address went with it.
bool IsLoopbackInterface(int index, QHash<int, bool> &known)
{
    if (index <= 0)
        return false;
    auto it = known.constFind(index);
    if (it == known.constEnd()) {
        const QNetworkInterface iface = QNetworkInterface::interfaceFromIndex(index);
        it = known.insert(index,
                          iface.isValid() && iface.flags().testFlag(QNetworkInterface::IsLoopBack));
    }
    return *it;
}

} // namespace

RouteChangeListener::RouteChangeListener(QObject *parent) : QObject(parent) {}

RouteChangeListener::~RouteChangeListener()
{
    close();
}

bool RouteChangeListener::open()
{
    if (isOpen())
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open the routing socket: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        m_error = QStringLiteral("cannot listen to the routing socket: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_buffer.resize(BufferSize);
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RouteChangeListener::readPending);
    m_error.clear();
    return true;
}

void RouteChangeListener::close()
{
    // May run from the notifier's own signal: it goes once the signal has returned.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void RouteChangeListener::readPending()
{
    QList<RouteEvent> events;
    QHash<int, bool> loopback;
    for (int n = 0; n < DatagramsPerWakeUp; ++n) {
        sockaddr_nl sender{};
        iovec part{m_buffer.data(), m_buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(m_fd, &message, MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == ENOBUFS) {
                // The kernel dropped announcements while we were busy.
                m_repeats.forgetAll();
                events.append(RouteEvent{});
                continue;
            }
            m_error = QStringLiteral("reading the routing socket failed: ") +
                      QString::fromLocal8Bit(std::strerror(errno));
            close();
            break;
        }
        // Only the kernel speaks for the routing tables; anything else is not listened to.
        if (sender.nl_pid != 0)
            continue;
        if (message.msg_flags & MSG_TRUNC) {
            m_repeats.forgetAll();
            events.append(RouteEvent{});
            continue;
        }
        const QList<RouteEvent> parsed =
            ParseRouteMessages(QByteArrayView(m_buffer.data(), received));
        for (const RouteEvent &event : parsed) {
            if (!IsLoopbackInterface(event.interfaceIndex, loopback) && m_repeats.isNews(event))
                events.append(event);
        }
    }
    if (!events.isEmpty())
        emit changed(events);
}
