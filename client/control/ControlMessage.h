// SPDX-License-Identifier: MIT
#pragma once

#include "CtlRequest.h"
#include "CtlResult.h"

#include <QByteArray>
#include <QString>
#include <optional>

// A tarvioctl request handed to the running client, and the client's answer, as they
// travel on the client's local socket (same user only: the socket's folder is private
// and the client checks each peer's user id), in messages of a kind of their own.
//
// Each payload opens with a marker: a zero byte, "tarvioctl", a zero byte and the
// format's version, then comes one JSON object:
//   request  {"command": "enable", "hosts": [...], "json": false, "quiet": false,
//             "fetch": false, "key": "", "value": "", "user": "", "password": "",
//             "action": "list", "name": "", "options": {"protocol": null, "server": null,
//             "url": null, "success": null, "user": null, "family": null},
//             "settings": "/abs/tarvio.ini"}
//   answer   {"exit": 0|1|2, "out": "...", "err": "..."}
// The request is tarvioctl's command line as tarvioctl parsed it, with the password it
// read ("action", "name" and "options" are those of hosts: an option not given is
// null); the client runs it on its own tarvio.ini and answers what tarvioctl prints.
// "settings" is the file tarvioctl would use: a client on another file refuses, and
// tarvioctl works alone. Either side that gets a payload of another version says so.

// The message kind of a request; its answer comes back on the same connection.
constexpr char ControlMessageKind = 'T';

struct ControlRequest
{
    CtlRequest request;
    QString settingsFile;
};

// A request fits the socket's message bound. An answer carries what the store can hold:
// up to 32767 hosts with names of up to 254 characters, and for a run a few status
// entries of bounded length a host, some 100 MiB at the very most. The bound leaves room
// for that and keeps a broken peer from making tarvioctl hold more.
constexpr int MaxControlRequestBytes = 64 * 1024;
constexpr int MaxControlAnswerBytes = 256 * 1024 * 1024;

QByteArray EncodeControlRequest(const ControlRequest &message);
// Nothing unless the payload is a well-formed request of this format within the limits
// that asks for something tarvioctl's command line could; problem then says why, in
// words for the one who typed the command.
std::optional<ControlRequest> DecodeControlRequest(const QByteArray &payload, QString *problem);

QByteArray EncodeControlAnswer(const CtlResult &answer);
// Nothing unless the payload is a well-formed answer of this format; problem then names
// another version, or is empty for a damaged answer.
std::optional<CtlResult> DecodeControlAnswer(const QByteArray &payload, QString *problem,
                                             int limit = MaxControlAnswerBytes);
