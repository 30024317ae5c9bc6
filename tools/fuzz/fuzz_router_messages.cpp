// SPDX-License-Identifier: MIT
// Reads any bytes as a datagram from the home router; checks what comes out.
#include "RouterMessages.h"

#include "FuzzCheck.h"

#include <cstdint>

// Parses one datagram and holds the result to the rules for its kind; refused input ends the run
// early, as there is nothing to check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto message = ParseRouterMessage(datagram);
    if (!message)
        return 0;
    check(size >= 8 && size <= 1100);
    if (message->kind == RouterMessage::Kind::NatPmpAddress) {
        check(message->resultCode >= 0 && message->resultCode <= 0xffff);
        // An address comes with result code 0 and with no other code.
        check(message->address.isNull() == (message->resultCode != 0));
        if (!message->address.isNull())
            UnreachableAddressKind(message->address);
    } else {
        check(message->resultCode == 0 && message->address.isNull() && size % 4 == 0);
    }
    // The result is not looked at; the call itself is the test.
    EpochWasReset({message->epoch, 0}, {0, qint64(message->epoch)});
    return 0;
}
