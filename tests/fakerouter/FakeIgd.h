// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

// A UPnP Internet gateway device as a hostile router plays one: it answers SSDP searches
// with its description's address, then serves the description and GetExternalIPAddress,
// well or as a fault (an endless or oversized description, a description that drips a
// byte every few seconds, an endless SOAP answer).
class FakeIgd : public QObject
{
    Q_OBJECT

public:
    enum class Serves
    {
        Nothing, // SSDP unanswered
        Good,
        EndlessDescription,
        LargeDescription, // 1 GiB announced with its length, streamed
        DripDescription,  // a byte every 4 s
        EndlessSoap,
    };

    explicit FakeIgd(QObject *parent = nullptr);

    // Answers SSDP on the interface (by name) and HTTP on address:port.
    bool listen(const QHostAddress &address, quint16 httpPort, const QString &interfaceName);
    void setServes(Serves serves) { m_serves = serves; }
    void setPublicAddress(const QHostAddress &address) { m_public = address; }
    static bool servesFromName(const QString &name, Serves *serves);

signals:
    void descriptionAsked();
    void soapAnswered();

private:
    void answerSearches();
    void serve();
    void answer(QTcpSocket *socket, const QByteArray &request);
    QByteArray description() const;

    QUdpSocket m_ssdp;
    QTcpServer m_http;
    QHostAddress m_address;
    QHostAddress m_public;
    Serves m_serves = Serves::Nothing;
};
