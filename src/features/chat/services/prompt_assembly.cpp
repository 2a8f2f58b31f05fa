/*
 * Prepares what is sent to the model for one chat turn: the system prompt, a bounded history and
 * the outgoing user message. Prompt sources are started together, and each yields a function that
 * fills shared inputs, from which the prompt builder makes a stable and a dynamic part. For the
 * history, one step collects the messages that may be needed from both ends and a second joins
 * them to the outgoing message; both rely on the same window constants. Attachments travel as
 * images, as documents or as fenced text inside the message.
 */
#include "features/chat/services/prompt_assembly.h"

#include "core/storage/chat_database.h"
#include "core/utils/logger.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/chat_log.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/chat/services/agent_prompt_builder.h"
#include "features/chat/services/pdf_page_rasteriser.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanell {

namespace {

const AppLogger promptAssemblyLog(lcChat, "PromptAssembly");

QString trimmedEnd(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

LlmMessage historyMessage(const Message &m) {
    LlmMessage out;
    out.role = m.role == MessageRole::user ? QStringLiteral("user") : QStringLiteral("assistant");
    out.content = m.content;
    return out;
}

// Lower-case text after the last dot: "a.tar.GZ" gives "gz". Without a dot, or with one at the
// very end, the result is empty and the code fence names no language.
QString fileExtension(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1) return {};
    return name.mid(dot + 1).toLower();
}

} // namespace

// With an empty dynamic part the joining line break is trimmed away again; whitespace at the start
// of the stable part stays.
QString ChatSystemPrompt::joined() const { return trimmedEnd(stablePrompt + QLatin1Char('\n') + dynamicPrompt); }

// Four characters count as one token, rounded to the nearest: 10 characters give 3, a single one
// gives 0.
qint64 approxTokens(qint64 characters) { return std::llround(double(characters) / 4.0); }

// Lengths are summed before dividing, so rounding happens once. Images and documents are not
// counted.
qint64 approxPromptTokens(const ChatSystemPrompt &prompt, const QList<LlmMessage> &messages) {
    qint64 length = prompt.stablePrompt.size() + prompt.dynamicPrompt.size();
    for (const auto &m : messages) length += m.content.size();
    return approxTokens(length);
}

bool inTurnHistory(const Message &m) { return inChatHistory(m); }

QList<LlmMessage> turnHistory(const QList<Message> &messages) {
    QList<LlmMessage> history;
    for (const auto &m : messages)
        if (inTurnHistory(m)) history.append(historyMessage(m));
    return history;
}

namespace {
// `windowChatHistory` keeps up to 44 messages whole; past that, the first 4
// and the last 40. With the outgoing message last, 43 earlier ones at most
// are ever sent from the end.
constexpr qsizetype kWholeHistory = 44;
// kHead + kHistoryTail must equal kWholeHistory, because the omission note takes its number as the
// total minus kWholeHistory.
constexpr qsizetype kHead = 4;
constexpr qsizetype kHistoryTail = 40;
} // namespace

// `count` and `olderCount` are used as given, not recounted from the lists, and their sum decides
// whether the history is cut.
TurnHistoryEnds turnHistoryEnds(const QList<Message> &messages, qsizetype count, const QList<Message> &olderHead,
                                qsizetype olderCount, qsizetype end) {
    // A negative or too large `end` selects the whole list.
    if (end < 0 || end > messages.size()) end = messages.size();
    TurnHistoryEnds ends;
    ends.count = count + olderCount;
    const qsizetype tailWanted = std::min(ends.count, kWholeHistory - 1);
    // Walks backwards to reach the newest messages first; prepending restores their order.
    for (qsizetype i = end - 1; i >= 0 && ends.tail.size() < tailWanted; --i)
        if (inTurnHistory(messages.at(i))) ends.tail.prepend(historyMessage(messages.at(i)));
    if (ends.count + 1 > kWholeHistory) {
        // Entries of `olderHead` are not filtered here, so they must already belong to the
        // history, oldest first.
        for (qsizetype i = 0; i < olderHead.size() && i < olderCount && ends.head.size() < kHead; ++i)
            ends.head.append(historyMessage(olderHead.at(i)));
        for (qsizetype i = 0; i < end && ends.head.size() < kHead; ++i)
            if (inTurnHistory(messages.at(i))) ends.head.append(historyMessage(messages.at(i)));
    }
    return ends;
}

QList<LlmMessage> windowedTurnHistory(const TurnHistoryEnds &ends, LlmMessage outgoing) {
    const qsizetype total = ends.count + 1;
    QList<LlmMessage> out;
    if (total <= kWholeHistory) {
        out = ends.tail;
        out.append(std::move(outgoing));
        return out;
    }
    out.reserve(kWholeHistory + 1);
    out.append(ends.head);
    out.append(LlmMessage::user(QStringLiteral("[") + QString::number(total - kWholeHistory) +
                                QStringLiteral(" earlier messages omitted to fit the model's context window. The "
                                               "full transcript is still stored locally.]")));
    // The outgoing message is the fortieth, so 39 come from the tail. With 44 earlier messages the
    // total is 45: the head gives 1 to 4, the tail 6 to 44, and the note reports 1 omitted.
    out.append(ends.tail.mid(ends.tail.size() - (kHistoryTail - 1)));
    out.append(std::move(outgoing));
    return out;
}

namespace {
// Takes the place of a source that threw before returning its task, so that `found` and `sources`
// keep matching indices.
QCoro::Task<PromptPart> noPart() { co_return PromptPart{}; }
} // namespace

QCoro::Task<ChatSystemPrompt> assembleSystemPrompt(QPointer<Container> container, Agent agent, QString userText,
                                                   bool transactional) {
    if (!container) co_return ChatSystemPrompt{};
    SystemPromptInputs inputs;
    if (const auto *list = container->read(agentListProvider).state().value()) inputs.peers = *list;
    const QList<TurnHooks::Named<PromptSource>> sources = container->read(turnHooksProvider).promptSources();

    // Every source starts before the first wait: their requests run together.
    std::vector<QCoro::Task<PromptPart>> found;
    found.reserve(sources.size());
    for (const auto &source : sources) {
        // Named: GCC 12 destroys a temporary argument of a coroutine call twice.
        PromptQuery query{agent, userText, transactional};
        try {
            found.push_back(source.run(container, std::move(query)));
        } catch (...) {
            promptAssemblyLog.warning(QStringLiteral("the prompt goes without ") + source.name + QStringLiteral(": ") +
                        currentExceptionText());
            found.push_back(noPart());
        }
    }
    // Parts are applied in list order, whichever source finishes first, so a later source
    // overwrites an earlier one that sets the same input.
    for (qsizetype i = 0; i < sources.size(); ++i) {
        PromptPart part;
        try {
            part = co_await std::move(found[size_t(i)]);
        } catch (...) {  // the prompt goes without this source
            promptAssemblyLog.warning(QStringLiteral("the prompt goes without ") + sources.at(i).name + QStringLiteral(": ") +
                        currentExceptionText());
        }
        // Still empty after a failed wait, in which case the inputs stay as they were.
        if (part) part(inputs);
    }

    const auto parts = AgentPromptBuilder::buildSystemPromptParts(agent, inputs);
    co_return ChatSystemPrompt{parts.dynamicPart, inputs.procedureIds, parts.stablePart};
}

QCoro::Task<LlmMessage> buildOutgoingUserMessage(std::shared_ptr<PdfPageRasteriser> rasteriser, QString text,
                                                 QList<MessageAttachment> attachments, bool nativePdf) {
    LlmMessage out = LlmMessage::user(text);
    // Without attachments the text goes out as typed; with them the final content is trimmed.
    if (attachments.isEmpty()) co_return out;
    QStringList pdfNotes;
    QString textBuffer;
    for (const auto &a : attachments) {
        switch (a.kind) {
        case MessageAttachmentKind::image:
            out.images.append({a.mediaType, QString::fromLatin1(a.bytes.toBase64())});
            break;
        case MessageAttachmentKind::pdf:
            if (nativePdf) {
                out.documents.append(
                    {QStringLiteral("application/pdf"), QString::fromLatin1(a.bytes.toBase64()), a.displayName});
                pdfNotes << (a.pageCount ? a.displayName + QStringLiteral(" (") + QString::number(*a.pageCount) +
                                               QStringLiteral(" pages)")
                                         : a.displayName);
            } else {
                QList<ImageContent> pages;
                // Waits for one PDF at a time, which keeps the images in attachment order.
                if (rasteriser) pages = co_await rasteriser->rasterisePdf(a);
                out.images.append(pages);
                pdfNotes << (a.pageCount ? a.displayName + QStringLiteral(" (") + QString::number(*a.pageCount) +
                                               QStringLiteral(" pages, rendered as images)")
                                         : a.displayName);
            }
            break;
        case MessageAttachmentKind::text:
            // Text files gather in a buffer of their own, so their blocks follow the PDF note
            // wherever they stood among the attachments.
            textBuffer += QLatin1Char('\n');
            textBuffer += QStringLiteral("```") + fileExtension(a.displayName) + QLatin1Char('\n');
            textBuffer += QStringLiteral("// ") + a.displayName + QLatin1Char('\n');
            textBuffer += QString::fromUtf8(a.bytes) + QLatin1Char('\n');
            textBuffer += QStringLiteral("```\n");
            break;
        }
    }
    QString content = text;
    if (!pdfNotes.isEmpty())
        content += QStringLiteral("\n_(Attached PDF") + (pdfNotes.size() >= 2 ? QStringLiteral("s") : QString()) +
                   QStringLiteral(": ") + pdfNotes.join(QStringLiteral(", ")) + QStringLiteral(".)_");
    content += textBuffer;
    out.content = content.trimmed();
    co_return out;
}

} // namespace corvanell
