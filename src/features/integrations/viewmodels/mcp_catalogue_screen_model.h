#pragma once

#include "features/integrations/models/mcp_catalogue.h"
#include "features/integrations/models/mcp_server_config.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class McpConnectionManager;

// One category of the catalogue: its name and its entries' rows
// {id, name, description, icon, installed}, matched by id.
struct McpCatalogueSection {
    QString category;
    MapListModel *entries = nullptr;
};

// The MCP catalogue screen and its connect dialog: the presets by category
// with whether each is installed, and the dialog's fields, trial result and
// the add-and-connect. Follows the connection manager's list.
class McpCatalogueScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Rows {category, entries}, each section's entries a list model of its
    // own, so a server added or removed changes one entry's `installed`.
    Q_PROPERTY(corvanell::RowListModelBase *sections READ sections CONSTANT)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogHint READ dialogHint NOTIFY dialogChanged)
    Q_PROPERTY(QString urlTemplate READ urlTemplate NOTIFY dialogChanged)
    Q_PROPERTY(bool hasSetupPage READ hasSetupPage NOTIFY dialogChanged)
    Q_PROPERTY(bool asksForToken READ asksForToken NOTIFY dialogChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY fieldsChanged)
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY fieldsChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY busyChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY busyChanged)
    // "" (none shown), "ok" or "error"; the banner's text.
    Q_PROPERTY(QString resultKind READ resultKind NOTIFY resultChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
public:
    explicit McpCatalogueScreenModel(QObject *parent = nullptr);
    explicit McpCatalogueScreenModel(Container &container, QObject *parent = nullptr);
    ~McpCatalogueScreenModel() override;
    void classBegin() override;
    void componentComplete() override {}

    RowListModel<McpCatalogueSection> *sections() { return &m_sections; }
    // The entry's row, or an empty map for an id the catalogue lacks.
    QVariantMap entry(const QString &id) const;
    bool dialogOpen() const { return m_entry.has_value(); }
    QString dialogTitle() const { return m_entry ? QStringLiteral("Connect ") + m_entry->name : QString(); }
    QString dialogHint() const { return m_entry ? m_entry->hint : QString(); }
    QString urlTemplate() const { return m_entry ? m_entry->urlTemplate : QString(); }
    bool hasSetupPage() const { return m_entry && m_entry->helpUrl.has_value(); }
    bool asksForToken() const { return m_entry && m_entry->authMode == McpAuthMode::bearerToken; }
    QString displayName() const { return m_displayName; }
    QString serverUrl() const { return m_serverUrl; }
    QString token() const { return m_token; }
    void setDisplayName(const QString &v);
    void setServerUrl(const QString &v);
    void setToken(const QString &v);
    bool testing() const { return m_testing; }
    bool connecting() const { return m_connecting; }
    QString resultKind() const { return m_resultKind; }
    QString resultText() const { return m_resultText; }

    Q_INVOKABLE void openDialog(const QString &entryId);
    Q_INVOKABLE void closeDialog();
    Q_INVOKABLE void openSetupPage();
    Q_INVOKABLE void testConnection();
    Q_INVOKABLE void addAndConnect();
    QCoro::Task<> testConnectionTask();
    QCoro::Task<> addAndConnectTask();

    // The settings from the fields under this id, or none (an empty name or
    // URL, or a URL with "<" or ">").
    std::optional<McpServerConfig> draftConfig(const QString &id) const;
    // The entry's id when no server has it, else the first free "<id>-2", "-3"...
    QString generateUniqueId(const QString &entryId) const;

Q_SIGNALS:
    void dialogChanged();
    void fieldsChanged();
    void busyChanged();
    void resultChanged();
    // A message bar line for `durationMs`.
    void message(const QString &text, int durationMs);

private:
    void attach(Container &container);
    void setResult(QString kind, QString text);
    void say(const QString &text, int durationMs);
    void setBusy(bool testing, bool connecting);
    void buildSections();
    void refreshInstalled();

    QPointer<Container> m_container;
    std::shared_ptr<McpConnectionManager> m_manager;
    std::optional<McpCatalogueEntry> m_entry;
    QString m_displayName;
    QString m_serverUrl;
    QString m_token;
    bool m_testing = false;
    bool m_connecting = false;
    QString m_resultKind;
    QString m_resultText;
    quint64 m_dialogGeneration = 0;
    RowListModel<McpCatalogueSection> m_sections{{
        {"category", [](const McpCatalogueSection &s) { return s.category; }},
        {"entries", [](const McpCatalogueSection &s) { return QVariant::fromValue<QObject *>(s.entries); }},
    }};
};

} // namespace corvanell
