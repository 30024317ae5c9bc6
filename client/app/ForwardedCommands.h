// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

class SingleInstance;

// What a later copy of the client hands to the running one on the instance socket: its
// command line, and the request to restore and bring the window to the front. The
// running copy answers once the command has run, with its window's visibility then, so
// that the later copy can tell whether to ask for the window too; a client without a
// window (tarvioctl run) says that it has none.
namespace ForwardedCommands {

struct Answer
{
    bool delivered = false;
    bool windowVisible = false;
    bool hasWindow = true;
};

// A later copy: forwards the argument text and waits until the running copy has run it.
Answer SendData(const SingleInstance &instance, const QString &text, int timeoutMs = 30000);
// A later copy: asks the running copy to restore and bring its window to the front.
bool RestoreAndActivate(const SingleInstance &instance, int timeoutMs = 5000);

// The running copy: what it does with a forwarded command line or an activation
// request, and what it answers about its window afterwards; without windowVisible it
// answers that it has no window.
struct Handlers
{
    std::function<void(const QString &text)> command;
    std::function<void()> activate;
    std::function<bool()> windowVisible;
};
void Receive(SingleInstance &instance, Handlers handlers);
// Later copies' messages are dropped from now on.
void StopReceiving(SingleInstance &instance);

} // namespace ForwardedCommands
