// SPDX-License-Identifier: MIT
#include "ServerSettings.h"

#include "clsINI.h"

// Fills the record from the ini store, each field's default serving as the fallback of its own
// lookup. Order matters when a file is opened: the path is set first, then the plain section is
// read, and only the key found there prepares the store for enciphered values.
ServerSettings LoadServerSettings(clsINI &ini)
{
    const bool encrypted = ini.Encrypted();
    ini.setEncrypted(false);
    ServerSettings result;
    const QString section = QStringLiteral("Servers");
    auto read = [&](const char *key, QString &value) {
        value = ini.GetKeyValue(section, QString::fromLatin1(key), value);
    };
    read("MakerServer", result.makerServer);
    read("ProviderAPI", result.providerApi);
    read("ProviderWeb", result.providerWeb);
    read("DonateURL", result.donateUrl);
    read("ContactMail", result.contactMail);
    read("SupportMail", result.supportMail);
    read("CipherKey", result.cipherKey);
    ini.setEncrypted(encrypted);
    return result;
}

ServerSettings OpenSettingsFile(clsINI &ini, const QString &iniFile)
{
    ini.setINIFile(iniFile);
    ServerSettings servers = LoadServerSettings(ini);
    ini.setCipherKey(servers.cipherKey);
    return servers;
}
