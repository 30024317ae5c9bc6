// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <sys/stat.h>

// Checks that keep other local users out of the program's own files: a file they own or
// a folder they can write lets them plant settings or redirect writes, a predictable
// folder they can create first keeps the program from starting.

// True when someone besides the owner can create or remove entries: the folder or file is
// writable by everybody, or by a group that others share. The owner's own primary group
// that lists nobody else does not count.
bool OthersCanWrite(const struct stat &info);

// Empty when the file at path may be read and replaced; otherwise why not, as a clause
// for a message. Refused: a folder of another user (other than root), a folder others can
// write unless it is sticky (then they cannot replace our entries), a file or a symbolic
// link in the file's place that belongs to another user (other than root).
QString ForeignPathProblem(const QString &path);

// Empty when path is a folder (not a link) of this user that no one else can write.
QString PrivateFolderProblem(const QString &path);

// The account's name of uid, or its number when it has none.
QString UserNameOf(uid_t uid);

// Creates the folder with its missing parents, each with mode 0700; folders that exist
// keep their modes. False with the reason in *why when it cannot.
bool MakePrivatePath(const QString &path, QString *why = nullptr);
