// SPDX-License-Identifier: MIT
#pragma once

#include "CtlRequest.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The operands and options of "tarvioctl hosts", once the options are read: the action
// and the host's name go into the request, and every value is checked before anything is
// stored or a password asked for. given maps each option given ("--protocol") to its
// value. Empty when the command line holds; else the problem, for a usage error.
QString ReadHostsCommandLine(CtlRequest &request, const QStringList &operands,
                             const QHash<QString, QString> &given);
