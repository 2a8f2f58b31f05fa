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

// Gathers every input of the system prompt: the agent's persona, granted
// skills, identity facts, ranked local memory, self-notes, and (unless
// `transactional`) past-conversation search, learned procedures and the user
// model, as the privacy switches allow. The backend requests run together.
// Reads the container before its first wait only.
QCoro::Task<ChatSystemPrompt> assembleSystemPrompt(QPointer<Container> container, Agent agent, QString userText,
                                                   bool transactional = false);

// The model's view of the turns before this one: no typing bubble, no tool
// call card, nothing without text or attachments.
QList<LlmMessage> turnHistory(const QList<Message> &messages);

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
