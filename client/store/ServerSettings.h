// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class clsINI;

// The outside hosts, links and the cipher key, read from section [Servers] of
// tarvio.ini. The program never writes them; a missing or empty key keeps its default.
// The defaults are reserved .example names, where no server answers.
struct ServerSettings
{
    QString makerServer = QStringLiteral("http://www.maker.example");
    QString providerApi = QStringLiteral("http://api.provider.example");
    QString providerWeb = QStringLiteral("http://www.provider.example");
    QString donateUrl = QStringLiteral("http://www.maker.example/donate");
    QString contactMail = QStringLiteral("contact@maker.example");
    QString supportMail = QStringLiteral("support@maker.example");
    QString cipherKey = QStringLiteral("Quietmarblegardens!");
};

// Reads [Servers] in plain mode, whatever mode the store was in.
ServerSettings LoadServerSettings(clsINI &ini);

// Points the store at iniFile and gives it the cipher key that [Servers] names; returns
// what [Servers] holds. Reading creates a missing file, as every first read does.
ServerSettings OpenSettingsFile(clsINI &ini, const QString &iniFile);
