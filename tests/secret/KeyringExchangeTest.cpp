// SPDX-License-Identifier: MIT
// The records between the client and its keyring helper: what one side writes the other
// reads back whole, and a record that a helper cut short or that is not one of ours is
// refused instead of read as an empty or wrong password.
#include "KeyringExchange.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyringExchangeTest, RequestsAndAnswersArriveWhole)
{
    const KeyringRequest write{KeyringRequest::Kind::Write, QStringLiteral("alice (/h/tarvio.ini)"),
                               QString::fromUtf8("p\xc3\xa4\nss\0w", 8)};
    const std::optional<KeyringRequest> request = DecodeRequest(EncodeRequest(write));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, KeyringRequest::Kind::Write);
    EXPECT_EQ(request->key, write.key);
    EXPECT_EQ(request->secret, write.secret);

    SecretAnswer refused;
    refused.outcome = SecretAnswer::Outcome::Refused;
    refused.reason = QStringLiteral("no");
    const std::optional<SecretAnswer> answer = DecodeAnswer(EncodeAnswer(refused));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, SecretAnswer::Outcome::Refused);
    EXPECT_TRUE(answer->secret.isEmpty());
    EXPECT_EQ(answer->reason, refused.reason);
}

TEST(KeyringExchangeTest, ADamagedRecordIsRefused)
{
    SecretAnswer done;
    done.outcome = SecretAnswer::Outcome::Done;
    done.secret = QStringLiteral("s3cret");
    const QByteArray answer = EncodeAnswer(done);
    const QByteArray request =
        EncodeRequest({KeyringRequest::Kind::Read, QStringLiteral("alice"), QString()});
    QByteArray unknownKind = request;
    unknownKind[3] = 3; // the first kind after Remove
    QByteArray unknownOutcome = answer;
    unknownOutcome[3] = 9;
    struct Case
    {
        const char *name;
        QByteArray answer;
        QByteArray request;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"cut short", answer.left(answer.size() - 2), request.left(request.size() - 1)},
        {"with bytes after it", answer + '\0', request + 'x'},
        {"of an unknown kind", unknownOutcome, unknownKind},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DecodeAnswer(row.answer));
        EXPECT_FALSE(DecodeRequest(row.request));
    }
}

} // namespace
