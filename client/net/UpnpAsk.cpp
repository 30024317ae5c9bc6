// SPDX-License-Identifier: MIT
#include "UpnpAsk.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <net/if.h>

#include <thread>

namespace {

// How long SSDP discovery waits for answers.
constexpr int DiscoveryMs = 2000;
constexpr unsigned char DiscoveryTtl = 2;

bool OnGateway(const char *url, const QHostAddress &gateway)
{
    return url && QHostAddress(QUrl(QString::fromUtf8(url)).host()) == gateway;
}

// Finds the gateway's IGD by SSDP: its control address and service type, or false.
bool Discover(const DefaultGateway &gateway, QString *controlUrl, QString *serviceType)
{
    char interfaceName[IF_NAMESIZE] = {};
    if (gateway.interfaceIndex <= 0 ||
        !if_indextoname(unsigned(gateway.interfaceIndex), interfaceName))
        return false;
    int error = 0;
    UPNPDev *devices = upnpDiscover(DiscoveryMs, interfaceName, nullptr, UPNP_LOCAL_PORT_ANY, 0,
                                    DiscoveryTtl, &error);
    bool ok = false;
    for (UPNPDev *device = devices; device && !ok; device = device->pNext) {
        if (!OnGateway(device->descURL, gateway.address))
            continue;
        UPNPUrls urls{};
        IGDdatas data{};
        char lanAddress[64] = {};
        if (UPNP_GetIGDFromUrl(device->descURL, &urls, &data, lanAddress, sizeof lanAddress) == 1) {
            if (OnGateway(urls.controlURL, gateway.address) && data.first.servicetype[0]) {
                *controlUrl = QString::fromUtf8(urls.controlURL);
                *serviceType = QString::fromUtf8(data.first.servicetype);
                ok = true;
            }
            FreeUPNPUrls(&urls);
        }
    }
    freeUPNPDevlist(devices);
    return ok;
}

QHostAddress ExternalAddress(const QString &controlUrl, const QString &serviceType)
{
    char text[40] = {};
    if (UPNP_GetExternalIPAddress(controlUrl.toUtf8().constData(), serviceType.toUtf8().constData(),
                                  text) != UPNPCOMMAND_SUCCESS)
        return QHostAddress();
    const QHostAddress address(QString::fromLatin1(text));
    return address.protocol() == QAbstractSocket::IPv4Protocol ? address : QHostAddress();
}

} // namespace

// What an ask's thread shares with the object that started it: the object may be gone
// when the answer comes, and then the answer is dropped.
struct UpnpAsk::Shared
{
    QMutex mutex;
    UpnpAsk *owner = nullptr;
};

UpnpAsk::UpnpAsk(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

UpnpAsk::~UpnpAsk()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void UpnpAsk::ask(const DefaultGateway &gateway)
{
    if (m_asking)
        return;
    if (gateway.address != m_gateway) {
        m_gateway = gateway.address;
        m_found = Found();
    }
    m_asking = true;
    // The thread owns copies of everything it reads; it outlives this object if it must.
    std::thread([shared = m_shared, gateway, found = m_found]() mutable {
        QHostAddress address;
        if (!found.controlUrl.isEmpty())
            address = ExternalAddress(found.controlUrl, found.serviceType);
        if (address.isNull()) {
            found = Found();
            if (Discover(gateway, &found.controlUrl, &found.serviceType))
                address = ExternalAddress(found.controlUrl, found.serviceType);
        }
        QMutexLocker lock(&shared->mutex);
        if (UpnpAsk *owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, gateway, found, address] { owner->take(gateway.address, found, address); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void UpnpAsk::take(const QHostAddress &gateway, const Found &found, const QHostAddress &address)
{
    m_asking = false;
    if (gateway != m_gateway)
        return; // an answer for the gateway before
    m_found = address.isNull() ? Found() : found;
    emit answered(gateway, address);
}
