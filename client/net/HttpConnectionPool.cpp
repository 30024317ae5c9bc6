// SPDX-License-Identifier: MIT
#include "HttpConnectionPool.h"

#include <QTcpSocket>
#include <QUrl>

HttpConnectionPool::~HttpConnectionPool()
{
    clear();
}

quint16 HttpConnectionPool::portOf(const QUrl &url)
{
    return static_cast<quint16>(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

QString HttpConnectionPool::keyOf(const QUrl &url)
{
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(portOf(url));
}

QTcpSocket *HttpConnectionPool::take(const QString &key)
{
    // The newest first: the least likely to have been closed by the server meanwhile.
    for (auto it = m_idle.end(); it != m_idle.begin();) {
        --it;
        if (it->first != key)
            continue;
        QTcpSocket *socket = it->second;
        it = m_idle.erase(it);
        disconnect(socket, nullptr, this, nullptr);
        // Bytes nobody asked for mean the connection is out of step: never reused.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

void HttpConnectionPool::put(const QString &key, QTcpSocket *socket)
{
    if (m_idle.size() >= kMaxIdle)
        drop(m_idle.front().second);
    socket->setParent(this);
    m_idle.append({key, socket});
    // The server closing the idle connection, or sending anything at all on it, ends it.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
}

void HttpConnectionPool::clear()
{
    while (!m_idle.isEmpty())
        drop(m_idle.front().second);
}

void HttpConnectionPool::drop(QTcpSocket *socket)
{
    for (qsizetype i = 0; i < m_idle.size(); ++i) {
        if (m_idle[i].second == socket) {
            m_idle.removeAt(i);
            disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
}
