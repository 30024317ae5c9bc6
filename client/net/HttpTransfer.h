// SPDX-License-Identifier: MIT
#pragma once

#include "HttpAnswerParser.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QUrl>

class HttpConnectionPool;
class QTcpSocket;

// One GET and its answer over one connection: a kept-alive one from the pool when there
// is one, else a new one (TLS with the system's certificate checks for https). The
// connection goes back to the pool when the answer allows it.
//
// A kept-alive connection may have been closed by the server while it was idle; when it
// ends before a single byte of the answer arrived, the GET is sent once more on a new
// connection (a GET may be repeated) instead of failing.
class HttpTransfer : public QObject
{
    Q_OBJECT

public:
    HttpTransfer(HttpConnectionPool *pool, QUrl url, const QByteArray &userAgent,
                 qint64 maxAnswerBytes, QObject *parent = nullptr);
    ~HttpTransfer() override;

    // The request as it goes out.
    static QByteArray requestFor(const QUrl &url, const QByteArray &userAgent);

    void start();
    // Stops at once, without finished().
    void abort();

    // Once finished: a complete answer, or a failure with its number and text.
    bool succeeded() const { return m_errorNumber == 0; }
    const HttpAnswerParser &answer() const { return m_parser; }
    int errorNumber() const { return m_errorNumber; }
    QString errorText() const { return m_errorText; }

signals:
    // The connection opened or bytes arrived.
    void progress();
    void finished();

private:
    void connectAfresh();
    void attach(QTcpSocket *socket);
    void release();
    void sendRequest();
    void readAnswer();
    void onClosed();
    void onError(QAbstractSocket::SocketError error);
    bool retryOnFreshConnection();
    void finishAnswer();
    void fail(int errorNumber, QString text);

    HttpConnectionPool *m_pool;
    QUrl m_url;
    QString m_poolKey;
    QByteArray m_request;
    HttpAnswerParser m_parser;
    QTcpSocket *m_socket = nullptr;
    bool m_reused = false;  // the connection came from the pool
    bool m_retried = false; // the GET was already sent again once
    bool m_done = false;
    int m_errorNumber = 0;
    QString m_errorText;
    QString m_tlsErrors;
};
