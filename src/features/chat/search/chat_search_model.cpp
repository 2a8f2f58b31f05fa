/*
 * Turns the search notifier's state into rows and texts that QML can bind to. Typing goes from
 * `updateQuery` to the notifier; each state change comes back through `rebuild`, which makes the
 * rows anew, syncs them into the list model and emits `changed`. The other getters read the
 * notifier's state directly, and give empty or start values while there is no notifier.
 */
#include "features/chat/search/chat_search_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/router_provider.h"
#include "features/chat/search/chat_search_notifier.h"
#include "features/chat/search/chat_search_text.h"

#include <QQmlEngine>
#include <QUrl>

namespace corvanell {

ChatSearchModel::ChatSearchModel(QObject *parent) : QObject(parent) {}

ChatSearchModel::ChatSearchModel(Container &container, QObject *parent) : QObject(parent) { attach(container); }

ChatSearchModel::~ChatSearchModel() = default;

// An instance made by QML has no engine yet in its constructor, so it attaches here. One
// constructed with a container is already attached and keeps it.
void ChatSearchModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void ChatSearchModel::attach(Container &container) {
    m_container = &container;
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &chatSearchProvider) bind();
    });
    bind();
}

// Also run when the provider is invalidated, to move over to the new notifier. The final `rebuild`
// runs without a notifier too, and then empties the rows.
void ChatSearchModel::bind() {
    // The notifier is shared and may live on after the reset, so without this its signals would
    // still reach the model.
    if (m_link) disconnect(m_link);
    m_notifier.reset();
    if (m_container) {
        m_notifier = m_container->hold(chatSearchProvider);
        m_link = connect(m_notifier.get(), &ChatSearchNotifier::stateChanged, this, &ChatSearchModel::rebuild);
    }
    rebuild();
}

QString ChatSearchModel::query() const { return m_notifier ? m_notifier->state().query : QString(); }

bool ChatSearchModel::loading() const { return m_notifier && m_notifier->state().loading; }

QString ChatSearchModel::error() const {
    return m_notifier ? m_notifier->state().error.value_or(QString()) : QString();
}

// The order of the tests matters. A query change keeps the earlier results, so after hits for
// "ca", typing "cat" still gives "results" while the new search runs; "loading" appears only when
// there is nothing to show.
QString ChatSearchModel::body() const {
    if (!m_notifier) return QStringLiteral("start");
    const ChatSearchState &s = m_notifier->state();
    if (s.error) return QStringLiteral("error");
    if (searchableQuery(s.query).isEmpty()) return QStringLiteral("start");
    if (s.loading && s.results.isEmpty()) return QStringLiteral("loading");
    if (s.results.isEmpty()) return QStringLiteral("noMatches");
    return QStringLiteral("results");
}

QString ChatSearchModel::noMatchesText() const {
    return QStringLiteral("Nothing matched \"%1\".").arg(searchableQuery(query()));
}

// The colour is written into each row's snippet text, so a new one means building the rows again.
void ChatSearchModel::setHighlightColor(const QColor &color) {
    if (color == m_highlight) return;
    m_highlight = color;
    rebuild();
}

void ChatSearchModel::updateQuery(const QString &text) {
    if (m_notifier) m_notifier->updateQuery(text);
}

void ChatSearchModel::open(int index) {
    if (!m_container || index < 0 || index >= m_results.size()) return;
    const QString agentId = m_results.at(index).value(QStringLiteral("agentId")).toString();
    if (agentId.isEmpty()) return;
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
    m_container->read(routerProvider).push(QStringLiteral("/chat/") +
                                           QString::fromLatin1(QUrl::toPercentEncoding(agentId)));
}

// Highlights follow the query as it is now, also in results left from the query before it. One
// `now` serves all rows, so their relative times agree with each other.
void ChatSearchModel::rebuild() {
    QList<QVariantMap> rows;
    if (m_notifier) {
        const ChatSearchState &s = m_notifier->state();
        const QString trimmed = searchableQuery(s.query);
        const QDateTime now = m_notifier->clock().now();
        // The `HexRgb` form drops any alpha the colour has.
        const QString color = m_highlight.name(QColor::HexRgb);
        for (const ChatSearchResult &r : s.results) {
            const Message &m = r.hit.message;
            const QString agentName = r.agent ? r.agent->name : QString();
            const QString title = r.agent ? QStringLiteral("With ") + agentName : QStringLiteral("Unknown chat");
            // The user's own messages read "You:" whether or not the agent is known; only the
            // other messages fall back to "Agent:".
            const QString speaker = m.role == MessageRole::user ? QStringLiteral("You:")
                                    : r.agent                   ? agentName + QLatin1Char(':')
                                                                : QStringLiteral("Agent:");
            const QString time = searchRelativeTime(m.timestamp, now);
            const HighlightedSnippet snippet = highlightedSnippet(m.content, trimmed);
            // A hit whose agent was not found still gets a row, but with an empty `agentId`, which
            // makes `open` do nothing. The key joins session and message id; it is not a role, and
            // only serves the sync below.
            rows.append(QVariantMap{
                {QStringLiteral("key"), r.hit.sessionId + u'/' + m.id},
                {QStringLiteral("title"), title},
                {QStringLiteral("time"), time},
                {QStringLiteral("speaker"), speaker},
                {QStringLiteral("snippet"), snippetRichText(snippet, color)},
                {QStringLiteral("plainSnippet"), snippet.text},
                {QStringLiteral("avatarName"), r.agent ? agentName : QStringLiteral("?")},
                {QStringLiteral("photo"), r.agent ? r.agent->avatarBytes.value_or(QString()) : QString()},
                {QStringLiteral("agentId"), r.agent ? r.agent->id : QString()},
                {QStringLiteral("canOpen"), r.agent.has_value()},
                {QStringLiteral("accessibleName"),
                 title + QStringLiteral(", ") + time + QStringLiteral(". ") + speaker + QLatin1Char(' ') + snippet.text},
            });
        }
    }
    m_results.sync(rows, [](const QVariantMap &row) { return row.value(QStringLiteral("key")).toString(); });
    Q_EMIT changed();
}

} // namespace corvanell
