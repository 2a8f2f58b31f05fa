/*
 * Asks the container's explainer service about one tool call and holds either the explanation or
 * the error text. Each request signals twice: when it starts and when its result is stored.
 */
#include "features/chat/viewmodels/tool_call_explainer.h"

#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/chat/services/tool_explainer_service.h"

#include <QQmlEngine>

namespace corvanell {

namespace {
// An absent or null value becomes nullopt, which keeps it distinct from an empty string.
std::optional<QString> optionalText(const QVariant &v) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return v.toString();
}
} // namespace

ToolCallExplainer::ToolCallExplainer(QObject *parent) : QObject(parent) {}

void ToolCallExplainer::classBegin() { m_container = &engineContainer(qmlEngine(this)); }

void ToolCallExplainer::ask(bool force) {
    if (m_explaining || !m_container) return;
    detach(run(force), "ToolExplainer", Swallow::Logged);
}

QCoro::Task<> ToolCallExplainer::run(bool force) {
    QPointer self = this;
    std::shared_ptr<ToolExplainerService> service = m_container->hold(toolExplainerServiceProvider);
    if (force) service->invalidate(m_messageId);
    // Set before the first suspension, so another ask returns at its guard until the result
    // arrives.
    m_explaining = true;
    m_error.clear();
    Q_EMIT stateChanged();
    auto call = service->explain(m_messageId, optionalText(m_toolInput), m_isError, m_toolName,
                                 optionalText(m_toolOutput));
    const ToolExplanationResult result = co_await std::move(call);
    // The card may be destroyed during the await; members are touched only if it still exists.
    if (!self) co_return;
    m_explaining = false;
    if (result.ok) {
        m_explanation = result.text;
        m_error.clear();
    } else {
        m_explanation.clear();
        m_error = result.text;
    }
    Q_EMIT stateChanged();
}

} // namespace corvanell
