// SPDX-License-Identifier: MIT
// tarvio-keyring: the one program of the client that links the keyring library. The
// client starts it for each read, write or removal of a password, hands it the request on its
// standard input, and reads the answer from its standard output; it then ends, so that
// the library, its bus connection and its threads never stay in the client.
#include "KeyringExchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <qt6keychain/keychain.h>

#include <cstdio>

namespace {

const QString ServiceName = QStringLiteral("Tarvio Update");

// A keyring's error text for one status line: a text of several lines (a trace) ends
// with what went wrong.
QString ReasonLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().simplified().left(200);
}

SecretAnswer AnswerOf(const QKeychain::Job &job)
{
    SecretAnswer answer;
    answer.reason = ReasonLine(job.errorString());
    switch (job.error()) {
    case QKeychain::NoError:
        answer.outcome = SecretAnswer::Outcome::Done;
        break;
    case QKeychain::EntryNotFound:
        answer.outcome = SecretAnswer::Outcome::Missing;
        break;
    case QKeychain::NoBackendAvailable:
        answer.outcome = SecretAnswer::Outcome::NoKeyring;
        break;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        answer.outcome = SecretAnswer::Outcome::Refused;
        break;
    }
    if (answer.outcome != SecretAnswer::Outcome::Done && answer.reason.isEmpty())
        answer.reason = QStringLiteral("the keyring gave no reason");
    return answer;
}

QKeychain::Job *JobFor(const KeyringRequest &request)
{
    if (request.kind == KeyringRequest::Kind::Read) {
        auto *job = new QKeychain::ReadPasswordJob(ServiceName);
        job->setKey(request.key);
        return job;
    }
    if (request.kind == KeyringRequest::Kind::Remove) {
        auto *job = new QKeychain::DeletePasswordJob(ServiceName);
        job->setKey(request.key);
        return job;
    }
    auto *job = new QKeychain::WritePasswordJob(ServiceName);
    job->setKey(request.key);
    job->setTextData(request.secret);
    return job;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("tarvio-keyring: cannot read standard input\n", stderr);
        return 2;
    }
    QByteArray record = input.readAll();
    std::optional<KeyringRequest> request = DecodeRequest(record);
    Wipe(record);
    if (!request) {
        std::fputs("tarvio-keyring: the request on standard input is not one of the client's\n",
                   stderr);
        return 2;
    }
    QKeychain::Job *job = JobFor(*request);
    request->secret.fill(QChar());
    QObject::connect(job, &QKeychain::Job::finished, job, [](QKeychain::Job *done) {
        SecretAnswer answer = AnswerOf(*done);
        if (answer.outcome == SecretAnswer::Outcome::Done)
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                answer.secret = read->textData();
        QByteArray reply = EncodeAnswer(answer);
        answer.secret.fill(QChar());
        QFile output;
        const bool sent = output.open(stdout, QIODevice::WriteOnly) &&
                          output.write(reply) == reply.size() && output.flush();
        Wipe(reply);
        QCoreApplication::exit(sent ? 0 : 1);
    });
    job->start();
    return QCoreApplication::exec();
}
