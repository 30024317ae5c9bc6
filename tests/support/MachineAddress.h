// SPDX-License-Identifier: MIT
#pragma once

#include "IPv4Address.h"

#include <QHostAddress>
#include <QNetworkInterface>

// Whether this machine's own interfaces hold an Internet address (a documentation range
// counts, as on some test machines). While the IP-check page gives nothing, the client
// then detects that address instead of failing: tests of a failed detection that run the
// real programs on the machine's own network depend on it.
inline bool InterfaceHoldsInternetAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol &&
            ClassifyIPv4Address(address.toString()) == AddressScope::Internet)
            return true;
    }
    return false;
}
