// SPDX-License-Identifier: MIT
#include "FakeIgd.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

const QHostAddress SsdpGroup(QStringLiteral("239.255.255.250"));
constexpr quint16 SsdpPort = 1900;
const QByteArray ServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr qsizetype Chunk = qsizetype{64} * 1024;

// Writes the chunk again whenever the peer has read the last one, for ever.
void Stream(QTcpSocket *socket, const QByteArray &chunk)
{
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
        if (socket->bytesToWrite() < Chunk)
            socket->write(chunk);
    });
    socket->write(chunk);
}

} // namespace

FakeIgd::FakeIgd(QObject *parent) : QObject(parent)
{
    connect(&m_ssdp, &QUdpSocket::readyRead, this, &FakeIgd::answerSearches);
    connect(&m_http, &QTcpServer::newConnection, this, &FakeIgd::serve);
}

bool FakeIgd::servesFromName(const QString &name, Serves *serves)
{
    const std::pair<const char *, Serves> names[] = {
        {"off", Serves::Nothing},
        {"good", Serves::Good},
        {"endless-description", Serves::EndlessDescription},
        {"large-description", Serves::LargeDescription},
        {"drip-description", Serves::DripDescription},
        {"endless-soap", Serves::EndlessSoap},
    };
    for (const auto &[text, value] : names) {
        if (name == QLatin1String(text)) {
            *serves = value;
            return true;
        }
    }
    return false;
}

bool FakeIgd::listen(const QHostAddress &address, quint16 httpPort, const QString &interfaceName)
{
    m_address = address;
    if (!m_http.listen(address, httpPort))
        return false;
    if (!m_ssdp.bind(QHostAddress::AnyIPv4, SsdpPort,
                     QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return false;
    return m_ssdp.joinMulticastGroup(SsdpGroup,
                                     QNetworkInterface::interfaceFromName(interfaceName));
}

void FakeIgd::answerSearches()
{
    while (m_ssdp.hasPendingDatagrams()) {
        const QNetworkDatagram search = m_ssdp.receiveDatagram();
        if (m_serves == Serves::Nothing || !search.data().startsWith("M-SEARCH"))
            continue;
        QByteArray st = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
        for (const QByteArray &line : search.data().split('\n')) {
            if (line.toLower().startsWith("st:"))
                st = line.mid(3).trimmed();
        }
        const QByteArray reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + st +
                                 "\r\nUSN: uuid:fake-igd::" + st + "\r\nLOCATION: http://" +
                                 m_address.toString().toLatin1() + ':' +
                                 QByteArray::number(m_http.serverPort()) +
                                 "/rootDesc.xml\r\nSERVER: fake/1 UPnP/1.1 fake/1\r\n\r\n";
        m_ssdp.writeDatagram(reply, search.senderAddress(), quint16(search.senderPort()));
    }
}

QByteArray FakeIgd::description() const
{
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
           "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
           "<deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><serviceList>"
           "<service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"
           "</serviceType><serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
           "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
           "<SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList><deviceList><device>"
           "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
           "<serviceList><service><serviceType>" +
           ServiceType +
           "</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
           "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
           "<SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList></device></deviceList>"
           "</device></deviceList></device></root>\r\n";
}

void FakeIgd::serve()
{
    while (QTcpSocket *socket = m_http.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            const qsizetype headEnd = request->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // A POST's envelope follows the head; it is short and not needed.
            if (request->startsWith("POST") && request->size() == headEnd + 4)
                return;
            disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
            answer(socket, *request);
        });
    }
}

void FakeIgd::answer(QTcpSocket *socket, const QByteArray &request)
{
    const bool soap = request.startsWith("POST");
    if (!soap)
        emit descriptionAsked();
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n";
    if (!soap && m_serves == Serves::EndlessDescription) {
        socket->write(head + "\r\n" + description().chopped(2));
        Stream(socket, QByteArray(Chunk, ' '));
    } else if (!soap && m_serves == Serves::LargeDescription) {
        socket->write(head + "Content-Length: 1073741824\r\n\r\n");
        Stream(socket, QByteArray(Chunk, ' '));
    } else if (!soap && m_serves == Serves::DripDescription) {
        const QByteArray body = description();
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        auto *drip = new QTimer(socket);
        auto offset = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [socket, body, offset] {
            if (*offset < body.size())
                socket->write(body.mid((*offset)++, 1));
        });
        drip->start(4000);
    } else if (soap && m_serves == Serves::EndlessSoap) {
        socket->write(head + "\r\n<?xml version=\"1.0\"?><s:Envelope><s:Body>");
        Stream(socket, QByteArray(Chunk, ' '));
    } else if (soap) {
        const QByteArray body =
            "<?xml version=\"1.0\"?>\r\n<s:Envelope "
            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:GetExternalIPAddressResponse xmlns:u=\"" +
            ServiceType + "\"><NewExternalIPAddress>" + m_public.toString().toLatin1() +
            "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>\r\n";
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        emit soapAnswered();
    } else {
        const QByteArray body = description();
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
}
