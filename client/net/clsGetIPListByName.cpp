// SPDX-License-Identifier: MIT
#include "clsGetIPListByName.h"
#include "StringBite.h"

#include <limits>

clsGetIPListByName::clsGetIPListByName(HostResolver &resolver, Waiter &wait, QObject *parent)
    : QObject(parent), m_resolver(resolver), m_wait(wait)
{}

QStringList clsGetIPListByName::GetIPListByName(const QString &strHostName)
{
    m_list = QStringList{QString()};
    const HostLookup result = m_resolver.lookup(TrimSpaces(strHostName).toString(), m_wait);
    if (!result.ok() || result.addresses.isEmpty()) {
        ShowErrorMsg(result.ok() ? LookupError::NoData : result.error);
        return {};
    }
    m_list = result.addresses;
    m_index = 0;
    return m_list;
}

qint16 clsGetIPListByName::IPCount() const
{
    // Capped before the cast: 40000 addresses count as 32767 instead of turning negative.
    return static_cast<qint16>(qMin<qsizetype>(m_list.size(), std::numeric_limits<qint16>::max()));
}

QString clsGetIPListByName::IP(qint16 iIPIndex)
{
    // Zero keeps the current position. With two addresses, IP(3) sets m_index to 2, the clamp
    // below makes it 1, and the second address is returned.
    if (iIPIndex != 0)
        m_index = iIPIndex - 1;
    if (m_index < 0)
        m_index = 0;
    // Must come before the upper clamp, which would set the index to -1 for an empty list.
    if (m_list.isEmpty())
        return QString();
    if (m_index > m_list.size() - 1)
        m_index = static_cast<int>(m_list.size() - 1);
    return m_list.at(m_index);
}

void clsGetIPListByName::ShowErrorMsg(qint32 lErrNum)
{
    emit Error(lErrNum, LookupErrorText(lErrNum));
}

QString clsGetIPListByName::LookupErrorText(int errorNumber)
{
    switch (errorNumber) {
    case 10004:
        return QStringLiteral(
            "A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall.");
    case 10014:
        return QStringLiteral("The name parameter is not a valid part of the user address space.");
    case 10036:
        return QStringLiteral("A blocking Windows Sockets 1.1 call is in progress, or the service "
                              "provider is still processing a callback function.");
    case 10050:
        return QStringLiteral("The network subsystem has failed.");
    case 10093:
        return QStringLiteral(
            "A successful WSAStartup call must occur before using this function.");
    case 11001:
        return QStringLiteral("Authoritative answer host not found.");
    case 11002:
        return QStringLiteral("Nonauthoritative host not found, or server failure.");
    case 11003:
        return QStringLiteral("A nonrecoverable error occurred.");
    case 11004:
        return QStringLiteral("Valid name, no data record of requested type.");
    // An unlisted number gives an empty text; Error() is still emitted with the number.
    default:
        return QString();
    }
}

QString clsGetIPListByName::StartupErrorText(int errorNumber)
{
    switch (errorNumber) {
    case 10022:
        return QStringLiteral("The Windows Sockets version specified by the application is not "
                              "supported by this DLL.");
    case 10091:
        return QStringLiteral(
            "The underlying network subsystem is not ready for network communication.");
    case 10092:
        return QStringLiteral("The version of Windows Sockets API support requested is not "
                              "provided by this particular Windows Sockets implementation.");
    default:
        return QString();
    }
}
