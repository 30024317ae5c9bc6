// SPDX-License-Identifier: MIT
#include "PasswordSource.h"

#include "SettingsStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

// Finds a password given through the environment, reads it from its file, and names the source of
// the password in use. FindPasswordOverride picks one file and lets ReadPasswordFile fill in
// either the password or the problem; a credential that exists but cannot serve does not fall back
// to the other variable. OriginOf passes over an override with a problem and goes by the settings
// entry instead. The two text functions turn the source into words for people and for scripts.
PasswordOverride FindPasswordOverride(const QProcessEnvironment &env)
{
    PasswordOverride found;
    // A service without a password credential has the folder all the same.
    const QString credentials = env.value(QStringLiteral("CREDENTIALS_DIRECTORY"));
    const QString credential = QDir(credentials).filePath(QStringLiteral("password"));
    // The variable is tested as well, because an empty folder name would make QDir look for
    // "password" in the current directory.
    if (!credentials.isEmpty() && QFileInfo::exists(credential)) {
        found.source = PasswordSource::Credential;
        found.path = credential;
    } else if (const QString file = env.value(QStringLiteral("TARVIO_PASSWORD_FILE"));
               !file.isEmpty()) {
        found.source = PasswordSource::PasswordFile;
        found.path = file;
    } else {
        return found;
    }
    found.password = ReadPasswordFile(found.path, &found.problem);
    return found;
}

PasswordOrigin OriginOf(const PasswordOverride &given, PasswordEntry entry)
{
    if (given.source != PasswordSource::None && given.problem.isEmpty())
        return {given.source, given.path};
    switch (entry) {
    case PasswordEntry::Keyring:
        return {PasswordSource::Keyring, {}};
    case PasswordEntry::Enciphered:
        return {PasswordSource::SettingsFile, {}};
    case PasswordEntry::None:
        break;
    }
    return {};
}

QString ReadPasswordFile(const QString &path, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("The password file %1 cannot be read: %2.")
                       .arg(path, file.errorString());
        return {};
    }
    // The line end counts too, so that a line of the longest length still ends in it.
    QByteArray line = file.read(MaxPasswordFileLine + 2);
    const qsizetype end = line.indexOf('\n');
    // No line end among the bytes read and more to come: the line goes on beyond the limit.
    const bool cut = end < 0 && !file.atEnd();
    if (end >= 0)
        line.truncate(end);
    // Also drops a CR that ends a file without an LF. Blanks stay, as part of the password.
    if (line.endsWith('\r'))
        line.chop(1);
    // A line of 4096 bytes with CR LF is read as 4098 bytes, cut to 4097 at the LF and to 4096
    // here, and passes; one byte more is refused.
    if (cut || line.size() > MaxPasswordFileLine) {
        *problem = QStringLiteral("The first line of the password file %1 is longer than %2 "
                                  "bytes.")
                       .arg(path)
                       .arg(MaxPasswordFileLine);
        return {};
    }
    // Later lines are not looked at, so a file that starts with a blank line is refused even if
    // text follows.
    if (line.isEmpty()) {
        *problem =
            QStringLiteral("The password file %1 holds no password on its first line.").arg(path);
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString password = decoder(line);
    // The decoding takes place when the decoder's result becomes a QString, so errors can be asked
    // for only after that.
    if (decoder.hasError()) {
        *problem =
            QStringLiteral("The first line of the password file %1 is not UTF-8 text.").arg(path);
        return {};
    }
    return password;
}

// The path appears only for the two sources that come from outside; the others ignore it.
QString PasswordSourceText(PasswordSource source, const QString &path)
{
    switch (source) {
    case PasswordSource::None:
        break;
    case PasswordSource::Credential:
        return QStringLiteral("the service's systemd credential (%1)").arg(path);
    case PasswordSource::PasswordFile:
        return QStringLiteral("TARVIO_PASSWORD_FILE (%1)").arg(path);
    case PasswordSource::Keyring:
        return QStringLiteral("the desktop keyring");
    case PasswordSource::SettingsFile:
        return QStringLiteral("tarvio.ini (enciphered)");
    }
    return QStringLiteral("not stored");
}

QString PasswordSourceName(PasswordSource source)
{
    switch (source) {
    case PasswordSource::None:
        break;
    case PasswordSource::Credential:
        return QStringLiteral("credential");
    case PasswordSource::PasswordFile:
        return QStringLiteral("password-file");
    case PasswordSource::Keyring:
        return QStringLiteral("keyring");
    case PasswordSource::SettingsFile:
        return QStringLiteral("file");
    }
    return QStringLiteral("none");
}
