// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// "tarvioupdate --help" and "--version" (also -h, -V) as the first argument: the text to
// print before anything else happens, not even the single-instance step. Empty for every
// other command line, which keeps its usual meaning.
QString ProgramInfoText(int argc, const char *const *argv);
