// SPDX-License-Identifier: MIT
#pragma once

#include "HostUpdateOutcome.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Updates through a provider's plain GET API: a URL template the user copies from the
// provider's page, with "{address}" where the IPv4 address goes and "{address6}" where
// the IPv6 one goes, and the words of the answer that mean success. Optional basic
// authentication is the engine's part of the request.
namespace CustomUrlProtocol {

inline constexpr QLatin1String AddressPlaceholder("{address}");
inline constexpr QLatin1String Address6Placeholder("{address6}");

// What the provider answers on success. Written by the user either as words separated by
// commas or blanks ("good, nochg": the answer's first word is one of them, in any letter
// case) or as a regular expression between slashes ("/^(OK|updated)\b/": it matches
// somewhere in the answer). Empty: "good", "nochg" or "OK".
class SuccessRule
{
public:
    // Reads the user's text; false, with the reason in errorString(), when a regular
    // expression does not compile.
    bool parse(const QString &text);
    QString errorString() const { return m_error; }

    bool matches(const QString &answer) const;

private:
    QStringList m_words = {QStringLiteral("good"), QStringLiteral("nochg"), QStringLiteral("OK")};
    QRegularExpression m_expression;
    bool m_isExpression = false;
    QString m_error;
};

// Empty when the template can be used, else why not: it must be an http or https URL
// and hold at least one of the placeholders.
QString templateProblem(const QString &urlTemplate);

// The template with each placeholder replaced by its address, percent-encoded. A
// placeholder whose address is empty is left out as the empty text.
QString updateRequest(const QString &urlTemplate, const QString &address, const QString &address6);

// Reads the answer of one request (asked for whatever its HTTP status). Success needs a
// 2xx status and the rule's words; a 401 or 403 stops the host, since its login or token
// was refused; anything else is tried again later.
HostUpdateOutcome readAnswer(const QString &answer, int httpStatus, const SuccessRule &rule);

} // namespace CustomUrlProtocol
