// SPDX-License-Identifier: MIT
#pragma once

#include "TrayHost.h"

// A tray host that the test turns on and off.
class FakeTrayHost : public TrayHost
{
public:
    Kind kind = Kind::None;
    bool xembedTray = false;

    Kind present() const override { return kind; }
    bool xembedTrayPresent() const override { return xembedTray; }
    void appear(Kind newKind)
    {
        kind = newKind;
        xembedTray = newKind == Kind::XEmbed;
        emit appeared();
    }
};
