// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// Reads one HTTP/1.x answer to a GET from the bytes of a connection, fed as they arrive.
// Knows nothing of sockets, so every way a server can frame (or mangle) an answer can be
// tried on it directly.
//
// The head (status line, header fields) may take at most kMaxHeadBytes, interim 1xx
// answers and a chunked body's trailer fields included. The body is framed by
// Transfer-Encoding: chunked, else by Content-Length, else by the end of the connection;
// 204 and 304 answers have none. The body is kept up to the cap given at construction:
// an announced length above it fails as soon as the head is read, a longer stream as
// soon as it passes the cap, so memory stays bounded whatever the server sends.
class HttpAnswerParser
{
public:
    static constexpr qsizetype kMaxHeadBytes = qsizetype{64} * 1024;

    enum class State
    {
        Reading,
        Complete,
        Failed,
    };
    enum class Failure
    {
        None,
        Malformed, // not HTTP/1.x framing, or framing we must not guess at
        TooLarge,  // the body passes the cap
        Truncated, // the connection ended before the answer did
    };

    explicit HttpAnswerParser(qint64 maxBodyBytes);

    // Reads the next bytes of the connection. Bytes past a complete answer are counted in
    // excessBytes() and otherwise ignored.
    void feed(QByteArrayView data);
    // The connection ended: completes an answer delimited by the close, fails any other
    // unfinished one.
    void endOfInput();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    // Why the answer failed, fit for the status log; never quotes the server at length.
    QString failureText() const { return m_failureText; }

    // Bytes fed so far; none means the server closed or failed before saying anything.
    qint64 bytesSeen() const { return m_seen; }
    qint64 excessBytes() const { return m_excess; }

    // Known once the head is read.
    bool headComplete() const { return m_phase > Phase::Head; }
    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    // The first value of a header field; the name in lower case.
    QByteArray header(QByteArrayView lowerCaseName) const;
    // The body's announced length, -1 when none was announced.
    qint64 announcedLength() const { return m_announced; }

    const QByteArray &body() const { return m_body; }
    // A complete answer whose connection may carry the next request.
    bool keepAlive() const;

private:
    enum class Phase
    {
        Head,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        UntilClose,
        Done,
    };

    void fail(Failure failure, QString text);
    // The announced or streamed body is over the cap.
    void failTooLarge();
    bool lineLimitExceeded(qsizetype pendingLength);
    void handleLine(QByteArrayView line);
    void handleStatusLine(QByteArrayView line);
    void handleHeaderLine(QByteArrayView line);
    void handleEndOfHead();
    void chooseFraming();
    void handleChunkSize(QByteArrayView line);
    void appendBody(QByteArrayView data);
    void complete();

    qint64 m_maxBody;
    State m_state = State::Reading;
    Failure m_failure = Failure::None;
    QString m_failureText;
    Phase m_phase = Phase::Head;
    bool m_statusSeen = false;
    bool m_http10 = false;
    bool m_closeAfter = false; // the framing leaves the connection unusable afterwards
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_announced = -1;
    qint64 m_remaining = 0; // of the fixed body or the current chunk
    qsizetype m_headBytes = 0;
    QByteArray m_line; // an incomplete line carried over to the next feed
    QByteArray m_body;
    qint64 m_seen = 0;
    qint64 m_excess = 0;
};
