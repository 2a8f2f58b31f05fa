#pragma once

#include "core/di/container.h"
#include "features/agents/models/agent.h"
#include "shared/models/message.h"
#include "shared/models/message_attachment.h"
#include "shared/services/llm/llm_types.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class PdfPageRasteriser;

// The system prompt of one turn: the part that changes only with the agent's
// settings, the part computed for this message, and the ids of the learned
// procedures placed in it (in hit order).
struct ChatSystemPrompt {
    QString dynamicPrompt;
    QStringList injectedSkillIds;
    QString stablePrompt;

    // The one text of a turn without the cacheable prefix: stable part, a
    // line break, dynamic part, trailing white space removed.
    QString joined() const;
};

// The system prompt for `agent` answering `userText`: its peers from the agent
// list, and what every prompt source of `turnHooksProvider` adds (the
// features' memory, skills, persona...), all started together and applied in
// the order they were added. Reads the container before its first wait only.
QCoro::Task<ChatSystemPrompt> assembleSystemPrompt(QPointer<Container> container, Agent agent, QString userText,
                                                   bool transactional = false);

// The model's view of the turns before this one: no typing bubble, no tool
// call card, nothing without text or attachments.
QList<LlmMessage> turnHistory(const QList<Message> &messages);
// Whether `turnHistory` takes the message: `inChatHistory`, the rule the
// chat store counts older messages by.
bool inTurnHistory(const Message &message);

// What a turn's history needs of a long conversation, read from its ends
// only: the first 4 and the last 43 messages `turnHistory` takes, and how
// many it takes in all. `messages` are the newest ones, of which it takes
// `count` (kept by the caller as the list changes); the conversation may go
// further back (`olderCount` more taken there, the first of them
// `olderHead`), as long as `messages` holds 43 taken ones when it does.
// Only the messages before `end` count (all of them when it is -1); `count`
// is what `turnHistory` takes of those.
struct TurnHistoryEnds {
    QList<LlmMessage> head;
    QList<LlmMessage> tail;
    qsizetype count = 0;
};
TurnHistoryEnds turnHistoryEnds(const QList<Message> &messages, qsizetype count,
                                const QList<Message> &olderHead = {}, qsizetype olderCount = 0,
                                qsizetype end = -1);
// The history sent with a turn: exactly `windowChatHistory` of the
// conversation's `turnHistory` followed by `outgoing`, built from its ends.
QList<LlmMessage> windowedTurnHistory(const TurnHistoryEnds &ends, LlmMessage outgoing);

// The user's message as the model reads it: images as images; PDFs as
// documents (`nativePdf`) or as rendered pages, with a note of them; text
// files as fenced blocks after the text. Without a rasteriser, PDFs that are
// not sent natively add no pages.
QCoro::Task<LlmMessage> buildOutgoingUserMessage(std::shared_ptr<PdfPageRasteriser> rasteriser, QString text,
                                                 QList<MessageAttachment> attachments, bool nativePdf);

// One token per four characters of the prompt and the messages.
qint64 approxPromptTokens(const ChatSystemPrompt &prompt, const QList<LlmMessage> &messages);
// One token per four characters, rounded.
qint64 approxTokens(qint64 characters);

} // namespace corvanell
