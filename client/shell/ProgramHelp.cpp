// SPDX-License-Identifier: MIT
#include "ProgramHelp.h"

#include "Version.h"

#include <cstring>

namespace {

// Also the source of the manual page: a usage line, a description, then sections of
// two-space-indented entries.
const char *const HelpText =
    "Usage: tarvioupdate [COMMAND]\n"
    "Keeps the host names of a dynamic-DNS account pointing at this machine's Internet\n"
    "address. It lives in the tray and checks the address every few minutes; without a\n"
    "display it runs on Qt's offscreen platform, as under tarvkeep. One copy runs per\n"
    "user: a later start hands its command line to the running copy and ends. The first\n"
    "copy ignores its own command line.\n"
    "\n"
    "Commands for the running copy:\n"
    "  (none)                 Show the window\n"
    "  -systray               Put the tray icon back\n"
    "  -nosystray             Remove the tray icon\n"
    "  shutdown               Save the settings and the host list, and end\n"
    "\n"
    "Any other text shows the window too, and the later copy says on standard error that\n"
    "it is no command and ends with exit status 2.\n"
    "\n"
    "Options:\n"
    "  -h, --help             Show this help and end\n"
    "  -V, --version          Show the version and end\n"
    "\n"
    "Environment:\n"
    "  TARVIO_HOME            The folder of tarvio.ini and the logs folder\n"
    "  TARVIO_PASSWORD_FILE   A file whose first line is the account's password; it\n"
    "                         wins over the stored one and is never written back\n"
    "  CREDENTIALS_DIRECTORY  Set by systemd: its file \"password\" (a credential) is read\n"
    "                         before anything else\n"
    "  JOURNAL_STREAM         Set by systemd: the status entries also go to standard\n"
    "                         error with their syslog priorities, as they do without a\n"
    "                         display\n";

// The whole argument must match, case included: "-H" and "--hel" are neither form.
bool Is(const char *argument, const char *shortName, const char *longName)
{
    return std::strcmp(argument, shortName) == 0 || std::strcmp(argument, longName) == 0;
}

} // namespace

// Looks at argv[1] alone, so "--help shutdown" gives the help while "shutdown --help" gives an
// empty text. It takes the raw arguments and needs no application object, so it can run before one
// is created. Printing the text and ending are left to the caller.
QString ProgramInfoText(int argc, const char *const *argv)
{
    // With the bare program name argc is 1 and argv[1] is the closing null pointer, which strcmp
    // must not be given.
    if (argc < 2)
        return {};
    if (Is(argv[1], "-h", "--help"))
        return QString::fromUtf8(HelpText);
    // TARVIO_VERSION_TEXT has to be a string literal, since the three pieces are joined at compile
    // time.
    if (Is(argv[1], "-V", "--version"))
        return QStringLiteral("tarvioupdate (Tarvio Update) " TARVIO_VERSION_TEXT "\n");
    // Commands, unknown options such as "--verbose" and free text end here alike.
    return {};
}
