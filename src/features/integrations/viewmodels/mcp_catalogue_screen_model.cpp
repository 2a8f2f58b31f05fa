/*
 * Shows the MCP catalogue with its installed marks and runs the connect dialog from opening to
 * test or add. The sections are built once; the manager's serversChanged leads to
 * refreshInstalled(), which renews their rows. openDialog() picks the entry and empties the
 * fields, draftConfig() turns the fields into settings, and the two tasks hand those to the
 * manager. Both tasks wait on the manager, so they share the busy flags, which keep them from
 * overlapping within one dialog, and m_dialogGeneration, which opening and closing raise so that
 * an outcome for a former dialog is dropped.
 */
#include "features/integrations/viewmodels/mcp_catalogue_screen_model.h"

#include "core/di/container.h"
#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/platform/url_opener.h"
#include "core/utils/detach.h"
#include "features/integrations/services/mcp_connection_manager.h"

#include <QQmlEngine>
#include <QUrl>

namespace corvanell {

McpCatalogueScreenModel::McpCatalogueScreenModel(QObject *parent) : QObject(parent) { buildSections(); }

McpCatalogueScreenModel::McpCatalogueScreenModel(Container &container, QObject *parent) : QObject(parent) {
    // The sections come first: attach() refreshes their rows and would find none to fill.
    buildSections();
    attach(container);
}

McpCatalogueScreenModel::~McpCatalogueScreenModel() = default;

void McpCatalogueScreenModel::classBegin() {
    // qmlEngine() finds no engine while the object is still being constructed, so the default
    // constructor leaves attaching to this call.
    if (!m_manager) attach(engineContainer(qmlEngine(this)));
}

void McpCatalogueScreenModel::attach(Container &container) {
    m_container = &container;
    m_manager = container.hold(mcpConnectionManagerProvider);
    connect(m_manager.get(), &McpConnectionManager::serversChanged, this, &McpCatalogueScreenModel::refreshInstalled);
    refreshInstalled();
    // A user switch drops the manager: follow the new one.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider != static_cast<const ProviderBase *>(&mcpConnectionManagerProvider) || !m_container) return;
        // Done while m_manager still holds the former manager; once it is replaced, the old
        // connection could no longer be named here.
        disconnect(m_manager.get(), nullptr, this, nullptr);
        m_manager = m_container->hold(mcpConnectionManagerProvider);
        connect(m_manager.get(), &McpConnectionManager::serversChanged, this,
                &McpCatalogueScreenModel::refreshInstalled);
        refreshInstalled();
    });
}

// The catalogue is fixed: its sections are made once, and only the entries'
// `installed` follows the manager.
void McpCatalogueScreenModel::buildSections() {
    QList<McpCatalogueSection> sections;
    for (const auto &group : groupCatalogueByCategory()) {
        // Parented to this model, which deletes the lists; the section holds a plain pointer.
        auto *list = new MapListModel(mapRoles({"id", "name", "description", "icon", "installed"}),
                                      mapKey(QStringLiteral("id")), this);
        sections.append({group.first, list});
    }
    m_sections.reset(std::move(sections));
    refreshInstalled();
}

void McpCatalogueScreenModel::refreshInstalled() {
    const auto groups = groupCatalogueByCategory();
    // Group i belongs to section i because both come from groupCatalogueByCategory() in the same
    // order.
    for (qsizetype i = 0; i < groups.size() && i < m_sections.size(); ++i) {
        QList<QVariantMap> rows;
        // Without a manager, as during construction, every entry counts as not installed.
        for (const auto &e : groups[i].second)
            rows << QVariantMap{{"id", e.id},
                                {"name", e.name},
                                {"description", e.description},
                                {"icon", e.icon},
                                {"installed", m_manager && m_manager->find(e.id) != nullptr}};
        m_sections.at(i).entries->assign(std::move(rows));
    }
}

QVariantMap McpCatalogueScreenModel::entry(const QString &id) const {
    for (const McpCatalogueSection &s : m_sections.rows())
        for (const QVariantMap &row : s.entries->rows())
            if (row.value("id") == id) return row;
    return {};
}

void McpCatalogueScreenModel::say(const QString &text, int durationMs) {
    // The signal below goes out even without a container, when no message bar can be reached.
    if (m_container) m_container->read(messageBarProvider).show(text);
    Q_EMIT message(text, durationMs);
}

void McpCatalogueScreenModel::setDisplayName(const QString &v) {
    if (v == m_displayName) return;
    m_displayName = v;
    Q_EMIT fieldsChanged();
}

void McpCatalogueScreenModel::setServerUrl(const QString &v) {
    if (v == m_serverUrl) return;
    m_serverUrl = v;
    Q_EMIT fieldsChanged();
    // The shown result was for the former URL, so an edit takes it away.
    setResult({}, {});
}

void McpCatalogueScreenModel::setToken(const QString &v) {
    if (v == m_token) return;
    m_token = v;
    Q_EMIT fieldsChanged();
    setResult({}, {});
}

void McpCatalogueScreenModel::setResult(QString kind, QString text) {
    if (kind == m_resultKind && text == m_resultText) return;
    m_resultKind = std::move(kind);
    m_resultText = std::move(text);
    Q_EMIT resultChanged();
}

void McpCatalogueScreenModel::setBusy(bool testing, bool connecting) {
    if (testing == m_testing && connecting == m_connecting) return;
    m_testing = testing;
    m_connecting = connecting;
    Q_EMIT busyChanged();
}

void McpCatalogueScreenModel::openDialog(const QString &entryId) {
    const McpCatalogueEntry *entry = findMcpCatalogueEntry(entryId);
    if (!entry) return;
    // Outdates a test or add still waiting from an earlier dialog, so its outcome cannot show up
    // in this one.
    ++m_dialogGeneration;
    m_entry = *entry;
    // The members are set directly, not through the setters, so everything is in place before the
    // first signal and no listener sees a mix of two entries.
    m_displayName = entry->name;
    m_serverUrl.clear();
    m_token.clear();
    m_resultKind.clear();
    m_resultText.clear();
    m_testing = m_connecting = false;
    Q_EMIT dialogChanged();
    Q_EMIT fieldsChanged();
    Q_EMIT resultChanged();
    Q_EMIT busyChanged();
}

void McpCatalogueScreenModel::closeDialog() {
    if (!m_entry) return;
    // Closing does not cancel a running add: the manager's work goes on, but the task then ends
    // without touching the model or showing a message.
    ++m_dialogGeneration;
    m_entry.reset();
    setBusy(false, false);
    Q_EMIT dialogChanged();
}

void McpCatalogueScreenModel::openSetupPage() {
    if (!m_entry || !m_entry->helpUrl || !m_container) return;
    const QUrl url(*m_entry->helpUrl, QUrl::StrictMode);
    // An address without a scheme, such as "docs/setup", parses as a valid relative URL, so
    // validity alone is not enough.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    m_container->read(urlOpenerProvider).open(url);
}

std::optional<McpServerConfig> McpCatalogueScreenModel::draftConfig(const QString &id) const {
    const QString name = m_displayName.trimmed();
    const QString url = m_serverUrl.trimmed();
    // Both are trimmed first, so a name of spaces counts as empty. A URL such as "host/<id>/mcp"
    // still holds a template placeholder and gives no settings.
    if (name.isEmpty() || url.isEmpty() || url.contains(u'<') || url.contains(u'>')) return std::nullopt;
    McpServerConfig c;
    c.id = id;
    c.displayName = name;
    c.serverUrl = url;
    const QString token = m_token.trimmed();
    // A token is left out unless the entry's mode asks for one; a blank one leaves c.token as it
    // was constructed.
    if (asksForToken() && !token.isEmpty()) c.token = token;
    c.iconName = kMcpDefaultIconName;
    return c;
}

QString McpCatalogueScreenModel::generateUniqueId(const QString &entryId) const {
    if (!m_manager || !m_manager->find(entryId)) return entryId;
    // The bare id counts as the first, so numbering starts at 2: with "files" and "files-2" taken,
    // n = 3 gives "files-3".
    for (int n = 2;; ++n) {
        const QString candidate = entryId + QLatin1Char('-') + QString::number(n);
        if (!m_manager->find(candidate)) return candidate;
    }
}

void McpCatalogueScreenModel::testConnection() { detach(testConnectionTask(), "McpCatalogue"); }

QCoro::Task<> McpCatalogueScreenModel::testConnectionTask() {
    // A fixed id will do, as this draft goes to testConnect() and not to addServer().
    const auto draft = draftConfig(QStringLiteral("test-connect"));
    if (!draft) {
        setResult(QStringLiteral("error"),
                  QString::fromUtf8("Fill in name + URL (and replace any <\u2026> placeholders) before testing."));
        co_return;
    }
    // setBusy() below runs before the first suspension, so a second tap during a test or an add
    // ends here.
    if (!m_manager || m_testing || m_connecting) co_return;
    QPointer self = this;
    const auto generation = m_dialogGeneration;
    const auto manager = m_manager;
    setBusy(true, false);
    setResult({}, {});
    const TestConnectResult result = co_await manager->testConnect(*draft);
    // self is checked first because reading the generation needs a live model. After a close or
    // reopen the busy flags belong to another dialog state and must be left alone.
    if (!self || generation != self->m_dialogGeneration) co_return;
    self->setBusy(false, false);
    if (const auto *ok = std::get_if<TestConnectOk>(&result)) {
        const int n = ok->toolCount;
        // Zero tools still counts as "ok" but asks for a look at the URL. Otherwise 1 gives "1
        // tool discovered" and 3 gives "3 tools discovered".
        self->setResult(QStringLiteral("ok"),
                        n == 0 ? QStringLiteral("Connected, but the server announced 0 tools. Double-check the URL.")
                               : QStringLiteral("Connected. %1 tool%2 discovered.")
                                     .arg(n)
                                     .arg(n == 1 ? QString() : QStringLiteral("s")));
    } else {
        self->setResult(QStringLiteral("error"), std::get<TestConnectError>(result).message);
    }
}

void McpCatalogueScreenModel::addAndConnect() { detach(addAndConnectTask(), "McpCatalogue"); }

QCoro::Task<> McpCatalogueScreenModel::addAndConnectTask() {
    if (!m_entry || !m_manager || m_testing || m_connecting) co_return;
    const QString url = m_serverUrl.trimmed();
    // draftConfig() refuses these URLs too, but without saying why; checking here lets the user be
    // told.
    if (url.contains(u'<') || url.contains(u'>')) {
        say(QString::fromUtf8("Replace the <\u2026> placeholders in the URL with your actual values before "
                                         "connecting."),
                       4000);
        co_return;
    }
    const auto draft = draftConfig(generateUniqueId(m_entry->id));
    if (!draft) co_return;
    QPointer self = this;
    const auto generation = m_dialogGeneration;
    const auto manager = m_manager;
    setBusy(false, true);
    // The task starts running at once and is awaited only after the connect, so connecting does
    // not wait for the store to finish. connectServer() gets the id alone, which is why the add is
    // started first.
    QCoro::Task<McpStored> storing = manager->addServer(*draft);
    const bool ok = co_await manager->connectServer(draft->id);
    const McpStored stored = co_await std::move(storing);
    if (!self || generation != self->m_dialogGeneration) co_return;
    // This clears m_entry and raises the generation, so it must follow the check above; the texts
    // below take the name from the local draft. A failure to store is reported in place of the
    // connect outcome.
    self->closeDialog();
    const QString notStored = mcpAddNotStoredText(stored, draft->displayName);
    if (!notStored.isEmpty())
        self->say(notStored, 4000);
    else
        self->say(ok ? draft->displayName + QString::fromUtf8(" connected \u2014 your agents can use it now.")
                     : QStringLiteral("Added ") + draft->displayName +
                           QStringLiteral(" but connection failed. See Settings \u2192 MCP Servers for details."),
                  4000);
}

} // namespace corvanell
