// SPDX-License-Identifier: MIT
#pragma once

#include "HostUpdateOutcome.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Updates through a provider's plain GET API: a URL template the user copies from the
// provider's page, with "{address}" where the IPv4 address goes and "{address6}" where
// the IPv6 one goes, and the words of the answer that mean success. A token goes in as
// "{password}": it is then kept where passwords are kept, not in the template. Optional
// basic authentication is the engine's part of the request.
namespace CustomUrlProtocol {

inline constexpr QLatin1String AddressPlaceholder("{address}");
inline constexpr QLatin1String Address6Placeholder("{address6}");
inline constexpr QLatin1String PasswordPlaceholder("{password}");

// Whether the template takes the host's password (its token) into the URL.
inline bool takesPassword(const QString &urlTemplate)
{
    return urlTemplate.contains(PasswordPlaceholder);
}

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
// and hold at least one of the address placeholders; one that takes the password must
// go over https, or to this machine.
QString templateProblem(const QString &urlTemplate);

// The template with each placeholder replaced by its address (and the password), percent-
// encoded. A placeholder whose value is empty is left out as the empty text.
QString updateRequest(const QString &urlTemplate, const QString &address, const QString &address6,
                      const QString &password = QString());

// Reads the answer of one request (asked for whatever its HTTP status). Success needs a
// 2xx status and the rule's words; a 401 or 403 stops the host, since its login or token
// was refused; anything else is tried again later.
HostUpdateOutcome readAnswer(const QString &answer, int httpStatus, const SuccessRule &rule);

} // namespace CustomUrlProtocol
