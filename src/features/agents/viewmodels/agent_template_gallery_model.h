#pragma once

#include "features/agents/models/agent_template.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class AgentTemplateListNotifier;
class Container;

// The chips under a template card: its model, its first four tools, then
// "+<n> more" for the tools not shown.
QStringList templateChips(const AgentTemplate &t);

// The template gallery's state: the template list as cards, and adding a
// template to the roster (then the new agent's settings are pushed).
class AgentTemplateGalleryModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)  // "" when none
    // Roles: id, name, role, description, iconName, installs, author, chips.
    Q_PROPERTY(corvanell::RowListModelBase *templates READ templates CONSTANT)
public:
    explicit AgentTemplateGalleryModel(QObject *parent = nullptr);
    explicit AgentTemplateGalleryModel(Container &container, QObject *parent = nullptr);
    ~AgentTemplateGalleryModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool loading() const;
    QString error() const;
    RowListModel<AgentTemplate> *templates() { return &m_templates; }

    // Adds an agent made from the template; nothing shows while it runs.
    Q_INVOKABLE void add(const QString &templateId);
    QCoro::Task<> addTask(QString templateId);

Q_SIGNALS:
    void changed();

private:
    void attach(Container &container);
    QPointer<Container> m_container;
    std::shared_ptr<AgentTemplateListNotifier> m_list;
    RowListModel<AgentTemplate> m_templates;
};

} // namespace corvanell
