// SPDX-License-Identifier: MIT
#include "ForwardedCommands.h"

#include "CommandWords.h"
#include "SingleInstance.h"

#include <memory>

namespace ForwardedCommands {
namespace {

// Holds both ends of the exchange between a later copy and the running one. The sending functions
// go through Exchange with a kind byte each, and Receive registers one receiver for each kind,
// which runs its handler and then replies. Both ends share the answer layout below, so the word,
// its size and the window byte have to change together.
constexpr char CommandKind = 'C';
constexpr char ActivateKind = 'A';
// "done" and the window's visibility after the command: '1' shown, '0' hidden, '-' no
// window at all (an older client reads that as hidden).
const QByteArray AnswerWord = QByteArrayLiteral("done");
constexpr int AnswerSize = 5;

// An absent answer, one of another length or one with another first word gives the default Answer,
// with delivered false and hasWindow still true. "done0" reads as delivered with a hidden window,
// "done-" as delivered with no window.
Answer Exchange(const SingleInstance &instance, char kind, const QByteArray &payload, int timeoutMs)
{
    const std::optional<QByteArray> answer = instance.Send(kind, payload, AnswerSize, timeoutMs);
    if (!answer || answer->size() != AnswerSize || !answer->startsWith(AnswerWord))
        return {};
    const char window = answer->at(AnswerWord.size());
    return {true, window == '1', window != '-'};
}

} // namespace

Answer SendData(const SingleInstance &instance, const QString &text, int timeoutMs)
{
    return Exchange(instance, CommandKind, EncodeForwardPayload(text), timeoutMs);
}

bool RestoreAndActivate(const SingleInstance &instance, int timeoutMs)
{
    // True says that the request was answered, which a client without an activate handler does
    // too.
    return Exchange(instance, ActivateKind, {}, timeoutMs).delivered;
}

void Receive(SingleInstance &instance, Handlers handlers)
{
    // Both receivers are called after this function has returned, so they share ownership of the
    // handlers.
    const auto shared = std::make_shared<const Handlers>(std::move(handlers));
    // The handler may close the window and end the program; the answer still goes out.
    const auto answer = [shared](const PendingReply &reply) {
        char window = '-';
        if (shared->windowVisible)
            window = shared->windowVisible() ? '1' : '0';
        reply.send(AnswerWord + window);
    };
    instance.setReceiver(CommandKind,
                         [shared, answer](const QByteArray &payload, const PendingReply &reply) {
                             const std::optional<QString> command = DecodeForwardPayload(payload);
                             // A body without a command runs nothing but is answered all the same.
                             if (command && shared->command)
                                 shared->command(*command);
                             answer(reply);
                         });
    instance.setReceiver(ActivateKind,
                         [shared, answer](const QByteArray &, const PendingReply &reply) {
                             if (shared->activate)
                                 shared->activate();
                             answer(reply);
                         });
}

void StopReceiving(SingleInstance &instance)
{
    instance.setReceiver(CommandKind, {});
    instance.setReceiver(ActivateKind, {});
}

} // namespace ForwardedCommands
