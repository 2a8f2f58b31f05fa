#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class CustomAgentRoleListNotifier;
class LlmSettingsNotifier;

// The tools of one checklist group, those whose names share a prefix.
struct ToolGroup {
    QString prefix;
    QStringList tools;
};

// The custom role builder's form: title, description, icon, tools and up to
// three boundaries, filled by hand or by the role designer, and saved
// through the custom role list. `openNew`/`openEdit` start a fresh session;
// a generation that finishes after the next `close` or open changes nothing.
class CustomRoleBuilderViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName WRITE setIconName NOTIFY changed)
    Q_PROPERTY(QStringList iconNames READ iconNames CONSTANT)
    Q_PROPERTY(QStringList enabledTools READ enabledTools NOTIFY changed)
    // The same selection as a set: {name: true}.
    Q_PROPERTY(QVariantMap selectedTools READ selectedTools NOTIFY changed)
    // Roles: prefix, tools ([name, ...]); the registry's tools without "mcp_" ones.
    Q_PROPERTY(corvanell::RowListModelBase *toolGroups READ toolGroups CONSTANT)
    Q_PROPERTY(QStringList boundaries READ boundaries NOTIFY changed)
    Q_PROPERTY(QString aiPrompt READ aiPrompt WRITE setAiPrompt NOTIFY changed)
    Q_PROPERTY(bool assistExpanded READ assistExpanded WRITE setAssistExpanded NOTIFY changed)
    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    Q_PROPERTY(QString generateError READ generateError NOTIFY changed)
    Q_PROPERTY(bool hasRealLlm READ hasRealLlm NOTIFY llmChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
public:
    explicit CustomRoleBuilderViewModel(QObject *parent = nullptr);
    explicit CustomRoleBuilderViewModel(Container &container, QObject *parent = nullptr);
    ~CustomRoleBuilderViewModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool editing() const { return !m_initialId.isEmpty(); }
    QString name() const { return m_name; }
    void setName(const QString &v);
    QString description() const { return m_description; }
    void setDescription(const QString &v);
    QString iconName() const { return m_iconName; }
    // Only one of the ten names is taken.
    void setIconName(const QString &v);
    QStringList iconNames() const;
    QStringList enabledTools() const { return m_tools; }
    QVariantMap selectedTools() const;
    RowListModel<ToolGroup> *toolGroups() { return &m_toolGroups; }
    QStringList boundaries() const { return m_boundaries; }
    QString aiPrompt() const { return m_aiPrompt; }
    void setAiPrompt(const QString &v);
    bool assistExpanded() const { return m_assistExpanded; }
    void setAssistExpanded(bool v);
    bool generating() const { return m_generating; }
    QString generateError() const { return m_error; }
    bool hasRealLlm() const;
    bool saving() const { return m_saving; }
    // A title and a description that are not blank and at least one tool.
    bool canSave() const;

    // A new role: empty form, the robot icon, the assist panel open.
    Q_INVOKABLE void openNew();
    // Edits the custom role with this id; false when the list has none.
    Q_INVOKABLE bool openEdit(const QString &roleId);
    // Ends the session: late generations and saves are dropped.
    Q_INVOKABLE void close();
    Q_INVOKABLE void setToolSelected(const QString &toolName, bool selected);
    Q_INVOKABLE void setBoundary(int index, const QString &text);
    Q_INVOKABLE void generate();
    QCoro::Task<> generateTask();
    Q_INVOKABLE void save();
    QCoro::Task<> saveTask();

    // The checklist's group of a tool name: the text before its first "_",
    // or the whole name when it has none or starts with one.
    static QString prefixOf(const QString &toolName);

Q_SIGNALS:
    void changed();
    void toolsChanged();
    void llmChanged();
    // The stored role (a new one with its "custom." id).
    void saved(const QString &roleId);

private:
    void attach(Container &container);
    void reset();

    QPointer<Container> m_container;
    RowListModel<ToolGroup> m_toolGroups{{
        {"prefix", [](const ToolGroup &g) { return g.prefix; }},
        {"tools", [](const ToolGroup &g) { return g.tools; }},
    }};
    std::shared_ptr<CustomAgentRoleListNotifier> m_custom;
    std::shared_ptr<LlmSettingsNotifier> m_settings;
    quint64 m_session = 0;
    QString m_initialId;
    QString m_name;
    QString m_description;
    QString m_iconName;
    QStringList m_tools;
    QStringList m_boundaries;
    QString m_aiPrompt;
    bool m_assistExpanded = true;
    bool m_generating = false;
    QString m_error;
    bool m_saving = false;
};

} // namespace corvanell
