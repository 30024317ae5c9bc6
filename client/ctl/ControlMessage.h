// SPDX-License-Identifier: MIT
#pragma once

#include "CtlResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// A tarvioctl request handed to the running client, and the client's answer, as they
// travel on the client's local socket (same user only: the socket's folder is private
// and the client checks each peer's user id).
//
// They ride in the socket's frames (type byte, payload length in 4 bytes, payload) under
// a type of their own, and each payload opens with a marker: a zero byte, "tarvioctl",
// a zero byte and the format version. A second copy's forwarded argument text can never
// be taken for a request: it is text from argv, which holds no zero byte, or exactly one
// zero byte for an empty command line. After the marker comes one JSON object:
//   request  {"arguments": [...], "password": "...", "settings": "/abs/tarvio.ini"}
//   answer   {"exit": 0|1|2, "out": "...", "err": "..."}
// The client runs the arguments through the same command code as tarvioctl, on its own
// tarvio.ini, and answers what tarvioctl prints. "settings" is the file tarvioctl would
// use: a client on another file refuses, and tarvioctl works alone.

struct ControlRequest
{
    QStringList arguments; // after the program name
    QString password;      // login: read by tarvioctl, never on its command line
    QString settingsFile;
};

// A request fits the socket's frame limit. An answer carries what the store can hold:
// up to 32767 hosts with names of up to 254 characters, and for a run a few status
// entries of bounded length a host, some 100 MiB at the very most. The bound leaves room
// for that and keeps a broken peer from making tarvioctl hold more.
constexpr int MaxControlRequestBytes = 64 * 1024;
constexpr int MaxControlAnswerBytes = 256 * 1024 * 1024;
constexpr int MaxControlArguments = 64;

QByteArray EncodeControlRequest(const ControlRequest &request);
// Nothing unless the payload is a well-formed request of this format within the limits.
std::optional<ControlRequest> DecodeControlRequest(const QByteArray &payload);

QByteArray EncodeControlAnswer(const CtlResult &answer);
std::optional<CtlResult> DecodeControlAnswer(const QByteArray &payload,
                                             int limit = MaxControlAnswerBytes);
