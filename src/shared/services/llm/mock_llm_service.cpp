/*
 * Answers chat requests from a fixed table of replies, with a random wait in place of the network.
 * A whole reply may instead ask for one of the offered tools, while a streamed reply carries text
 * alone and grows word by word. The public methods hand their work to free coroutines, which share
 * the clock pointer and the random generator through a reference-counted state. Waits and tool ids
 * draw from that one generator, so a fixed seed repeats them for the same sequence of calls.
 */
#include "shared/services/llm/mock_llm_service.h"

#include <QRegularExpression>

namespace corvanell {

namespace {

using StatePtr = std::shared_ptr<MockLlmService::State>;

// Both ends are included: 0 and 999 can each be returned for the range 0 to 999.
int uniform(std::mt19937 &random, int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }

// Asks for at most one tool. "What is 12 * 7?" matches the arithmetic pattern, so the first tool
// with "calc" in its name is requested, with the fixed expression "2 + 2". If no such tool is
// offered, the memory words are still tried. The user's text is lower-cased first, but tool names
// are compared as they stand.
std::optional<ToolUseBlock> maybeEmitToolUse(const QString &userText, const QList<ToolDefinition> &tools,
                                             std::mt19937 &random) {
    if (tools.isEmpty()) return std::nullopt;
    static const QRegularExpression arithmetic(QStringLiteral("\\d+\\s*[+\\-*/]\\s*\\d+"));
    const QString t = userText.toLower();
    const auto newId = [&random] {
        return QStringLiteral("mock_tool_") +
               QString::number(std::uniform_int_distribution<quint32>(0, 0xFFFFFFFFu)(random));
    };
    if (t.contains(QLatin1String("calc")) || arithmetic.match(t).hasMatch()) {
        for (const auto &tool : tools) {
            if (tool.name.contains(QLatin1String("calc")))
                return ToolUseBlock{newId(), tool.name, OrderedJson{{"expression", "2 + 2"}}};
        }
    }
    if (t.contains(QLatin1String("remember")) || t.contains(QLatin1String("memori"))) {
        for (const auto &tool : tools) {
            if (tool.name.contains(QLatin1String("remember")) || tool.name.contains(QLatin1String("memory")))
                return ToolUseBlock{newId(), tool.name, OrderedJson{{"content", userText.toStdString()}}};
        }
    }
    return std::nullopt;
}

// The state is taken by value, so the generator stays alive while this coroutine is suspended,
// even if the service is gone by then. The clock is only pointed to.
QCoro::Task<LlmResponse> mockComplete(StatePtr state, QList<LlmMessage> messages, QList<ToolDefinition> tools) {
    // The wait is 500 to 1499 ms.
    co_await state->clock->sleep(std::chrono::milliseconds(500 + uniform(state->random, 0, 999)));
    const QString userText = MockLlmService::lastUserContent(messages);
    LlmResponse reply;
    if (auto use = maybeEmitToolUse(userText, tools, state->random)) {
        // The name is read before the next statement moves the tool block away.
        reply.blocks.append(TextBlock{QStringLiteral("I'll use %1 for that.").arg(use->name)});
        reply.blocks.append(std::move(*use));
        reply.stopReason = LlmStopReason::toolUse;
    } else {
        reply.blocks.append(TextBlock{MockLlmService::generateResponse(userText)});
        reply.stopReason = LlmStopReason::endTurn;
    }
    co_return reply;
}

// Each element is the whole text so far, not the new word alone: "Hey there!" arrives as "Hey",
// then as "Hey there!".
LlmStream mockStream(StatePtr state, QList<LlmMessage> messages) {
    const QStringList words =
        MockLlmService::generateResponse(MockLlmService::lastUserContent(messages)).split(QLatin1Char(' '));
    QString soFar;
    for (qsizetype i = 0; i < words.size(); ++i) {
        co_await state->clock->sleep(std::chrono::milliseconds(30 + uniform(state->random, 0, 69)));
        if (i > 0) soFar += QLatin1Char(' ');
        soFar += words.at(i);
        Result<QString> element = soFar;  // named: GCC 12 destroys a co_yield temporary twice
        co_yield element;
    }
}

} // namespace

MockLlmService::MockLlmService(Clock &clock, std::optional<quint32> seed)
    : m_state(std::make_shared<State>(State{&clock, std::mt19937(seed ? *seed : std::random_device{}())})) {}

// Searches backwards, so the newest user message with text wins and user turns with empty content
// are passed over. Without one, the last message's content is used whatever its role.
QString MockLlmService::lastUserContent(const QList<LlmMessage> &messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const auto &m = messages.at(i);
        if (m.role == QLatin1String("user") && !m.content.isEmpty()) return m.content;
    }
    return messages.isEmpty() ? QString() : messages.constLast().content;
}

QString MockLlmService::generateResponse(const QString &userText) {
    struct Row {
        QStringList keywords;
        const char *reply;
    };
    // The first row with a match decides, so row order is priority: "help me write an email" gets
    // the writing reply through "writ", before the email and help rows are reached. Keywords match
    // anywhere inside a word and must be lower case, because the text is lower-cased before the
    // search.
    static const Row rows[] = {
        {{QStringLiteral("hello"), QStringLiteral("hi")},
         "Hey there! I'm here and ready to help. What would you like to work on today?"},
        {{QStringLiteral("name")},
         "I'd love to have a name! What would you like to call me? Pick something that fits my role."},
        {{QStringLiteral("script"), QStringLiteral("writ")},
         "Writing is my specialty! I can help with YouTube scripts, social media captions, emails, blog posts, and "
         "more. What should I draft first?"},
        {{QStringLiteral("email"), QStringLiteral("gmail")},
         "I can help manage your emails — drafting replies, summarising threads, and flagging important messages. "
         "Want to connect your Gmail?"},
        {{QStringLiteral("calendar"), QStringLiteral("schedule")},
         "I'll keep your schedule organised! I can check for conflicts, suggest meeting times, and send you daily "
         "briefings."},
        {{QStringLiteral("help")},
         "I'm your personal AI assistant. I can help with writing, scheduling, email, research, and more. Just tell "
         "me what you need!"},
    };
    const QString t = userText.toLower();
    for (const auto &row : rows) {
        for (const auto &k : row.keywords)
            if (t.contains(k)) return QString::fromUtf8(row.reply);
    }
    return QStringLiteral("Got it! I'll keep that in mind. Is there anything else you'd like to set up or discuss?");
}

// This is a plain function that starts a free coroutine, so the running task holds the shared
// state and not a pointer to the service.
QCoro::Task<LlmResponse> MockLlmService::complete(LlmRequest request) {
    return mockComplete(m_state, std::move(request.messages), std::move(request.tools));
}

LlmStream MockLlmService::chatStream(LlmRequest request) {
    return mockStream(m_state, std::move(request.messages));
}

} // namespace corvanell
