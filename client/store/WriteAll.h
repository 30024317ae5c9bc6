// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// Writes all of data to the descriptor, going on after interrupted and partial writes;
// false with errno set when it cannot.
bool WriteAll(int fd, const QByteArray &data);
