// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpSocket;
class QUrl;

// Idle kept-alive connections, by scheme, host and port. A connection the server closes
// while it waits here is dropped at once; one taken out belongs to the taker until it is
// handed back (or deleted).
class HttpConnectionPool : public QObject
{
    Q_OBJECT

public:
    // At most this many connections wait at a time; the oldest gives way.
    static constexpr int kMaxIdle = 8;

    using QObject::QObject;
    ~HttpConnectionPool() override;

    // The URL's port, or its scheme's: 443 for https, 80 for http.
    static quint16 portOf(const QUrl &url);
    static QString keyOf(const QUrl &url);

    // An idle connection still open to the key's server, nullptr when there is none.
    QTcpSocket *take(const QString &key);
    void put(const QString &key, QTcpSocket *socket);
    void clear();
    int idleCount() const { return static_cast<int>(m_idle.size()); }

private:
    void drop(QTcpSocket *socket);

    QList<QPair<QString, QTcpSocket *>> m_idle; // oldest first
};
