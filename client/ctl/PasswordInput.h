// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

// The longest password accepted, in bytes of UTF-8: far beyond any account's, short
// enough that a wrong pipe cannot fill tarvio.ini.
constexpr int MaxPasswordBytes = 1024;

// The first line of standard input, without its line end. Nothing when the input ends
// before a line, or the line is too long; error says why.
std::optional<QString> ReadPasswordLine(QString *error);

// Asks on the terminal with echo off (restored also when a signal ends the program).
// Nothing when standard input is no terminal; error says why.
std::optional<QString> PromptPassword(const QString &prompt, QString *error);
