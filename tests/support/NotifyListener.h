// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The service manager's end of the notify socket: a datagram socket at a path, or in
// the abstract namespace for a name that starts with '@', as systemd gives either.
class NotifyListener
{
public:
    explicit NotifyListener(const QString &address)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        const QByteArray bytes = address.toLocal8Bit();
        std::memcpy(sa.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (bytes.startsWith('@'))
            sa.sun_path[0] = '\0';
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + bytes.size());
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), length) == 0;
    }
    ~NotifyListener() { ::close(m_fd); }
    NotifyListener(const NotifyListener &) = delete;
    NotifyListener &operator=(const NotifyListener &) = delete;

    bool bound() const { return m_bound; }
    // Every message that has come, in order.
    const QStringList &messages()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_messages << QString::fromUtf8(buffer, static_cast<int>(n));
        return m_messages;
    }
    int count(const QString &message) { return static_cast<int>(messages().count(message)); }

private:
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_messages;
};
