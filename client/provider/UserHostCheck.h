// SPDX-License-Identifier: MIT
#pragma once

#include "UserHosts.h"

#include <QList>
#include <QString>

// What keeps a host the user adds (in the window or with tarvioctl) from being stored and
// used, each problem with the field it concerns so that it can be named beside that field.
struct UserHostProblem
{
    enum class Field
    {
        Name,
        Server,
        UrlTemplate,
        Success,
        User
    };
    Field field;
    QString message; // a sentence

    bool operator==(const UserHostProblem &other) const
    {
        return field == other.field && message == other.message;
    }
};

// Every rule the host's settings break, in the order of the fields; empty when it can be
// stored and sent. Only the fields of its protocol count. Whether the name is taken
// already is the caller's check: it knows the other hosts.
QList<UserHostProblem> UserHostProblems(const UserHost &host);

// Whether the host has a password to keep and send: a login's, or the token of a URL that
// holds "{password}".
bool UserHostTakesPassword(const UserHost &host);
