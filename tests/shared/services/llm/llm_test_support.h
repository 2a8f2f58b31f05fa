#pragma once

#include "shared/services/llm/llm_service.h"
#include "support/async.h"
#include "support/scripted_http_server.h"

#include <QTcpServer>
#include <stdexcept>
#include <gtest/gtest.h>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os) {
    *os << '[';
    for (const auto &s : list) *os << '"' << s.toStdString() << "\", ";
    *os << ']';
}

namespace corvanell::test {

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvVar() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// An address on which nothing listens.
inline QByteArray refusedBaseUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return "http://127.0.0.1:" + QByteArray::number(port);
}

// One conversation with a system prompt, attachments, two tool calls and their results.
inline QList<LlmMessage> goldenConversation() {
    LlmMessage first = LlmMessage::user(QStringLiteral("Look at these"));
    first.images.append({QStringLiteral("image/png"), QStringLiteral("iVBORw0K")});
    first.documents.append({QStringLiteral("application/pdf"), QStringLiteral("JVBERi0x"), QStringLiteral("report.pdf")});
    LlmMessage asks = LlmMessage::assistant(QStringLiteral("Let me check."));
    asks.toolUses.append(
        {QStringLiteral("tu_1"), QStringLiteral("calc_eval"), OrderedJson{{"expression", "2+2"}, {"precise", true}}});
    asks.toolUses.append(
        {QStringLiteral("tu_2"), QStringLiteral("browser_screenshot"), OrderedJson{{"url", "https://example.com"}}});
    LlmMessage results = LlmMessage::user(QString());
    results.toolResults.append({QStringLiteral("tu_1"), QStringLiteral("4"), false, {}});
    results.toolResults.append(
        {QStringLiteral("tu_2"), QStringLiteral("shot"), true, {{QStringLiteral("image/png"), QStringLiteral("AAAA")}}});
    return {first, asks, results, LlmMessage::user(QStringLiteral("Thanks")), LlmMessage::user(QStringLiteral("More"))};
}

inline QList<ToolDefinition> goldenTools() {
    ToolDefinition calc{QStringLiteral("calc_eval"), QStringLiteral("Evaluates arithmetic."),
                        OrderedJson::parse(R"({"type":"object","properties":{"expression":{"type":"string"}}})")};
    ToolDefinition shot{QStringLiteral("browser_screenshot"), QStringLiteral("Takes a screenshot."),
                        OrderedJson{{"type", "object"}}};
    return {calc, shot};
}

inline QList<LlmMessage> hello() { return {LlmMessage::user(QStringLiteral("Hello"))}; }

// A server with its address in `envName` for the life of the fixture.
class ScriptedLlmServer {
public:
    explicit ScriptedLlmServer(const char *envName) {
        EXPECT_TRUE(server.listen());
        m_env = std::make_unique<EnvVar>(envName, server.baseUrl().toString().toUtf8());
    }
    ScriptedHttpServer server;

private:
    std::unique_ptr<EnvVar> m_env;
};

// A service whose `chat` throws "socket closed", as one that fails outright
// would (the hosted services report failures as text instead).
class ChatThrowingService : public LlmService {
public:
    QCoro::Task<Result<QString>> chat(LlmRequest) override {
        throw std::runtime_error("socket closed");
        co_return QString();
    }
    QCoro::Task<LlmResponse> complete(LlmRequest) override { co_return LlmResponse{}; }
    LlmStream chatStream(LlmRequest) override { co_return; }
    bool supportsNativePdf() const override { return false; }
};

// How `collect` shows a stream's failure: its user text behind a mark, so a
// failure can never pass for a reply in an expected list.
inline QString failedWith(const QString &userText) { return QStringLiteral("failed: ") + userText; }

// Every element of a stream as text; a failure as `failedWith` its user text.
inline QStringList collect(LlmStream stream) {
    QStringList out;
    for (const Result<QString> &element : await(collectStream(std::move(stream))))
        out.append(element ? *element : failedWith(element.failure().userText));
    return out;
}

} // namespace corvanell::test
