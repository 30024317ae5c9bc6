// SPDX-License-Identifier: MIT
// Reads any bytes as a provider's answer to a dyndns2 update of one to four hosts and to
// a custom update URL; checks the promises the host states rely on.
#include "CustomUrlProtocol.h"
#include "Dyndns2Protocol.h"

#include "FuzzCheck.h"

#include <cstdint>

namespace {

void checkOutcome(const HostUpdateOutcome &o)
{
    using Kind = HostUpdateOutcome::Kind;
    // Quoted in the status list: short, one line, printable.
    check(o.answer.size() <= 60);
    for (const QChar c : o.answer)
        check(c.unicode() >= 0x20 && c.unicode() < 0x7f);
    check((o.kind == Kind::Confirmed) == o.reason.isEmpty());
    check(!o.unchanged || o.kind == Kind::Confirmed);
    check(o.retryAfterSeconds == 0 || o.kind == Kind::RetryLater);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the host count and the HTTP status.
    const int hosts = 1 + data[0] % 4;
    const int statuses[] = {200, 401, 403, 500};
    const int status = statuses[(data[0] / 4) % 4];
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data + 1),
                                           static_cast<qsizetype>(size - 1));
    const QList<HostUpdateOutcome> outcomes = Dyndns2Protocol::readAnswer(body, hosts, status);
    check(outcomes.size() == hosts);
    for (const HostUpdateOutcome &o : outcomes)
        checkOutcome(o);
    checkOutcome(CustomUrlProtocol::readAnswer(body, status, CustomUrlProtocol::SuccessRule()));
    return 0;
}
