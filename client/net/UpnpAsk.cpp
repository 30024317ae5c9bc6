// SPDX-License-Identifier: MIT
#include "UpnpAsk.h"

#include "UpnpHttp.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpreplyparse.h>
#include <net/if.h>

#include <thread>

namespace {

// How long SSDP discovery waits for answers.
constexpr int DiscoveryMs = 2000;
// A TTL of 2 lets the multicast search cross at most one router.
constexpr unsigned char DiscoveryTtl = 2;

bool OnGateway(const char *url, const QHostAddress &gateway)
{
    if (!url)
        return false;
    const QUrl parsed(QString::fromUtf8(url));
    return parsed.scheme() == QLatin1String("http") && QHostAddress(parsed.host()) == gateway;
}

// A service type as a SOAPAction header may carry it: "urn:...:WANIPConnection:1".
bool IsServiceType(const char *text)
{
    // The type goes unescaped into both the SOAPAction header and the XML envelope, so quotes,
    // spaces and angle brackets are refused.
    static const QRegularExpression urn(QStringLiteral("^urn:[A-Za-z0-9.:-]+$"));
    return urn.match(QString::fromUtf8(text)).hasMatch();
}

using Found = UpnpAsk::Found;

// The device behind the description URL: its control address and service type, or false.
bool ReadDescription(const char *descriptionUrl, const QHostAddress &gateway,
                     const QDeadlineTimer &deadline, const std::atomic<bool> &abandoned,
                     Found *found)
{
    const UpnpHttp::Answer description = UpnpHttp::Get(descriptionUrl, deadline, abandoned);
    if (!description.ok)
        return false;
    // Zeroed, so a description without a usable service leaves an empty service type, which
    // IsServiceType() refuses.
    IGDdatas data{};
    parserootdesc(description.body.constData(), int(description.body.size()), &data);
    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, descriptionUrl, 0);
    bool ok = false;
    // The control address comes from the description's contents and may name another host, so it
    // is checked again even though the description itself came from the gateway.
    if (OnGateway(urls.controlURL, gateway) && IsServiceType(data.first.servicetype)) {
        found->controlUrl = QString::fromUtf8(urls.controlURL);
        found->serviceType = QString::fromUtf8(data.first.servicetype);
        ok = true;
    }
    // Both strings have been copied into found by now; the library's URLs are released on either
    // outcome.
    FreeUPNPUrls(&urls);
    return ok;
}

// Finds the gateway's IGD by SSDP, or false.
bool Discover(const DefaultGateway &gateway, const QDeadlineTimer &deadline,
              const std::atomic<bool> &abandoned, Found *found)
{
    char interfaceName[IF_NAMESIZE] = {};
    // The search is tied to the gateway's link, so without a valid interface index there is no
    // discovery.
    if (gateway.interfaceIndex <= 0 ||
        !if_indextoname(unsigned(gateway.interfaceIndex), interfaceName))
        return false;
    int error = 0;
    UPNPDev *devices = upnpDiscover(DiscoveryMs, interfaceName, nullptr, UPNP_LOCAL_PORT_ANY, 0,
                                    DiscoveryTtl, &error);
    bool ok = false;
    // The first device on the gateway with a usable description ends the search; one that fails
    // lets the next be tried.
    for (UPNPDev *device = devices; device && !ok && !abandoned; device = device->pNext) {
        if (OnGateway(device->descURL, gateway.address))
            ok = ReadDescription(device->descURL, gateway.address, deadline, abandoned, found);
    }
    freeUPNPDevlist(devices);
    return ok;
}

// Asks a known control address. A failed exchange, a missing element and text that is not an IPv4
// address all come back as a null address, which the ask's thread takes as failure.
QHostAddress ExternalAddress(const Found &found, const QDeadlineTimer &deadline,
                             const std::atomic<bool> &abandoned)
{
    const QByteArray serviceType = found.serviceType.toUtf8();
    const QByteArray envelope =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
        "<u:GetExternalIPAddress xmlns:u=\"" +
        serviceType + "\"></u:GetExternalIPAddress></s:Body></s:Envelope>\r\n";
    const UpnpHttp::Answer answer =
        UpnpHttp::Soap(found.controlUrl.toUtf8(), serviceType, "GetExternalIPAddress", envelope,
                       deadline, abandoned);
    if (!answer.ok)
        return QHostAddress();
    NameValueParserData values{};
    ParseNameValue(answer.body.constData(), int(answer.body.size()), &values);
    const char *text = GetValueFromNameValueList(&values, "NewExternalIPAddress");
    // The text belongs to the parsed list, so it is turned into an address before the list is
    // cleared.
    const QHostAddress address(text ? QString::fromLatin1(text) : QString());
    ClearNameValueList(&values);
    return address.protocol() == QAbstractSocket::IPv4Protocol ? address : QHostAddress();
}

} // namespace

// What an ask's thread shares with the object that started it: the object may be gone
// when the answer comes, and then the answer is dropped.
struct UpnpAsk::Shared
{
    // Held by the thread from its look at owner until the answer is posted, so the owner cannot be
    // destroyed in between.
    QMutex mutex;
    // Null once the owner is being destroyed.
    UpnpAsk *owner = nullptr;
};

UpnpAsk::UpnpAsk(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

// Does not wait for the ask to end. It waits at most for a thread that is just posting its answer;
// an answer already posted is discarded along with this object.
UpnpAsk::~UpnpAsk()
{
    abandon();
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void UpnpAsk::abandon()
{
    if (m_abandoned)
        *m_abandoned = true;
    // Drops only this object's share of the flag; the thread holds its own and can go on reading
    // it.
    m_abandoned.reset();
    m_asking = false;
    // Stops an answer that was already queued when the flag was set. The first ask has number 1;
    // abandoning it makes the number 2, so take() drops the answer marked 1.
    ++m_askNumber;
}

void UpnpAsk::ask(const DefaultGateway &gateway)
{
    if (m_asking && gateway.address == m_gateway)
        return;
    abandon();
    // For the same gateway the control address is kept, and the next ask can skip discovery.
    if (gateway.address != m_gateway) {
        m_gateway = gateway.address;
        m_found = Found();
    }
    m_asking = true;
    m_abandoned = std::make_shared<std::atomic<bool>>(false);
    // The thread owns copies of everything it reads; it outlives this object if it must.
    std::thread([shared = m_shared, abandoned = m_abandoned, number = m_askNumber, gateway,
                 found = m_found]() mutable {
        // One deadline for the whole ask: if a dead control address uses up 3 s and discovery 2 s,
        // about 5 s remain for the description and the second SOAP request.
        const QDeadlineTimer deadline(AskMs);
        QHostAddress address;
        if (!found.controlUrl.isEmpty())
            address = ExternalAddress(found, deadline, *abandoned);
        // A remembered control address may have gone stale, so a failure there leads to a fresh
        // discovery within the same ask.
        if (address.isNull() && !*abandoned) {
            found = Found();
            if (Discover(gateway, deadline, *abandoned, &found))
                address = ExternalAddress(found, deadline, *abandoned);
        }
        QMutexLocker lock(&shared->mutex);
        if (UpnpAsk *owner = shared->owner; owner && !*abandoned) {
            // Queued, so take() runs in the owner's thread and not under the lock held here.
            QMetaObject::invokeMethod(
                owner, [owner, number, found, address] { owner->take(number, found, address); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void UpnpAsk::take(quint64 askNumber, const Found &found, const QHostAddress &address)
{
    if (askNumber != m_askNumber)
        return; // an abandoned ask
    // Cleared before answered() is emitted, so that a slot may start the next ask of the same
    // gateway at once.
    m_asking = false;
    m_abandoned.reset();
    // After a failure the control address is forgotten and the next ask begins with discovery.
    m_found = address.isNull() ? Found() : found;
    emit answered(m_gateway, address);
}
