#pragma once

#include "core/di/container.h"
#include "shared/services/llm/llm_service.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The answer of the tool explainer: an explanation, or a sentence for the user.
struct ToolExplanationResult {
    bool ok = false;
    QString text;  // the explanation, or the error message
    static ToolExplanationResult explanation(QString t) { return {true, std::move(t)}; }
    static ToolExplanationResult error(QString t) { return {false, std::move(t)}; }
};

// Explains a tool call in one or two plain sentences through the app-wide
// utility language model, and remembers each successful explanation by the
// tool-call message's id. It asks only while the provider behind that
// service has a key: the offline stand-in's canned text is never taken (or
// kept) for an explanation. A reply the service marks as failed is an error,
// not an explanation.
class ToolExplainerService {
public:
    // `hasKey`: whether the utility service is backed by a provider with a key.
    ToolExplainerService(LlmService &llm, std::function<bool()> hasKey);

    // Never throws. The caller keeps the service alive until it completes.
    QCoro::Task<ToolExplanationResult> explain(QString messageId, std::optional<QString> toolInput, bool isError,
                                               QString toolName, std::optional<QString> toolOutput);
    void invalidate(const QString &messageId) { m_cache.remove(messageId); }
    std::optional<QString> cached(const QString &messageId) const;

    static QString systemPrompt();
    static QString userPrompt(const std::optional<QString> &toolInput, bool isError, const QString &toolName,
                              const std::optional<QString> &toolOutput);
    // A text longer than `n` becomes its first n-1 characters and "…".
    static QString cut(const QString &text, int n);
    static QString stripFences(const QString &reply);

    static inline const QString kNoKey = QStringLiteral(
        "No LLM API key configured. Add a key in Settings → AI Provider to enable explanations.");
    static inline const QString kEmpty = QStringLiteral("The AI returned an empty response. Try again.");
    static inline const QString kStructured =
        QStringLiteral("The AI returned structured output instead of a summary. Try again.");

private:
    LlmService &m_llm;
    std::function<bool()> m_hasKey;
    QHash<QString, QString> m_cache;
};

// One per container; rebuilt, with an empty cache, whenever the utility
// service is (its keys changed).
extern const Provider<ToolExplainerService> toolExplainerServiceProvider;

} // namespace corvanell
