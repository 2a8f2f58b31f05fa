#pragma once

#include "core/di/container.h"
#include "core/storage/json_readers.h"
#include "core/utils/clock.h"
#include "shared/services/llm/llm_service.h"

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvanell {

// What a user turn asks for; stored and shown by name.
enum class RouterIntent { simple, tool, reasoning, coding, unknown, bypass };

inline constexpr std::array<EnumName<RouterIntent>, 6> routerIntentNames{{
    {RouterIntent::simple, u"simple"},
    {RouterIntent::tool, u"tool"},
    {RouterIntent::reasoning, u"reasoning"},
    {RouterIntent::coding, u"coding"},
    {RouterIntent::unknown, u"unknown"},
    {RouterIntent::bypass, u"bypass"},
}};

// The model that answers one turn, and why.
struct RouterDecision {
    QString modelId;
    RouterIntent intent = RouterIntent::unknown;
    QString reason;  // "agent already on Haiku", "heuristic", "llm classifier", "classifier returned no usable label"
    bool operator==(const RouterDecision &) const = default;
};

inline const QString kHaikuModelId = QStringLiteral("claude-haiku-4-5");
inline const QString kSonnetModelId = QStringLiteral("claude-sonnet-4-6");
inline const QString kOpusModelId = QStringLiteral("claude-opus-4-7");

// The intent the text rules give (`unknown` when they cannot tell).
RouterIntent classifyByRules(const QString &userText, bool hasTools);
// The model an intent maps to for an agent configured with `configuredModelId`.
QString modelForIntent(RouterIntent intent, const QString &configuredModelId);
// The intent of a classifier reply: one of the four words, ignoring case and
// anything outside a to z; absent otherwise.
std::optional<RouterIntent> parseClassifierReply(const QString &reply);
// The classifier's system prompt, sent exactly.
const QString &classifierSystemPrompt();

namespace detail {
// The meeting point of a classifier request and its time limit.
class ClassifierWait : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    std::optional<QString> reply;    // the reply text (empty after the time limit)
    std::optional<QString> failure;  // why the request failed (what it threw, or its failure)
    void settle() {
        if (settled) return;
        settled = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};
} // namespace detail

// Picks the model for each chat turn: cheap text rules first, then a
// one-word answer from the cheapest model, bounded to three seconds.
class CascadeRouter {
public:
    static constexpr std::chrono::milliseconds kClassifierLimit{3000};

    // `isAvailable` is asked at each classification; `clock` outlives the router.
    CascadeRouter(std::shared_ptr<LlmService> classifier, std::function<bool()> isAvailable, Clock &clock)
        : m_service(std::move(classifier)), m_isAvailable(std::move(isAvailable)), m_clock(&clock) {}

    QString classifierModelId() const { return kHaikuModelId; }

    // Never throws.
    QCoro::Task<RouterDecision> route(QString configuredModelId, bool hasTools, QString userText);

private:
    QCoro::Task<std::optional<RouterIntent>> classify(QString userText);

    std::shared_ptr<LlmService> m_service;
    std::function<bool()> m_isAvailable;
    Clock *m_clock;
};

// Rebuilt whenever the utility language-model service is.
extern const Provider<CascadeRouter> cascadeRouterProvider;

} // namespace corvanell
