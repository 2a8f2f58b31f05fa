#pragma once

#include "features/integrations/models/integration.h"
#include "shared/capabilities/capability_grant.h"
#include "shared/models/row_list_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class CapabilityGrantsRepository;
class Container;
class IntegrationsNotifier;
class MessageBar;

// One card of the permissions screen: the integration id its grants are
// stored under (the id the tools resolve to), what it is shown as, and
// whether its modes can be changed.
struct PermissionTarget {
    QString grantId;
    QString name;
    bool connected = false;
    // "Connected", "Not connected", or "Built in" for the browser.
    QString statusText;
    bool operator==(const PermissionTarget &) const = default;
};

// The cards for the catalogue's apps. Grants are stored under the tools'
// integration ids: Google Calendar's under "calendar"; Google Drive (served
// by the Google sign-in, so connected with Gmail or Google Calendar) follows
// Google Calendar as "drive"; the built-in browser ("browser") comes last and
// can always be set.
QList<PermissionTarget> permissionTargetsFor(const QList<Integration> &apps);

// The five modes a card shows: the last stored grant of each capability, else
// the capability's default mode.
std::array<CapabilityMode, 5> displayedModes(const QList<IntegrationCapabilityGrant> &stored);

struct PermissionCardRow {
    PermissionTarget target;
    std::optional<std::array<CapabilityMode, 5>> modes;  // absent while loading
};

// What the permissions screen binds to: one card per target with its five
// displayed modes, a change of one mode (one grant stored, the resolver
// refreshed), and the reset of every grant and override.
class PermissionsScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Roles: grantId, name, connected, statusText, loaded, modes (five mode
    // positions in capability order: 0 off, 1 with approval, 2 always).
    Q_PROPERTY(corvanell::RowListModelBase *cards READ cards CONSTANT)
    // [{label, description}] in capability order.
    Q_PROPERTY(QVariantList capabilities READ capabilities CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    explicit PermissionsScreenModel(QObject *parent = nullptr);
    explicit PermissionsScreenModel(Container &container, QObject *parent = nullptr);
    ~PermissionsScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    RowListModel<PermissionCardRow> *cards() { return &m_cards; }
    static QVariantList capabilities();

    // Shows the new mode at once, stores that one grant, then refreshes the
    // resolver (not awaited). Nothing for a card that cannot be changed.
    Q_INVOKABLE void setMode(const QString &grantId, int capability, int mode);
    QCoro::Task<> setModeTask(QString grantId, int capability, int mode);
    // Empties every grant and override, refreshes the resolver and says so.
    // The cards keep what they show.
    Q_INVOKABLE void resetAll();
    QCoro::Task<> resetAllTask();
    // True while a card's grants are being read.
    bool loading() const { return m_loading > 0; }

Q_SIGNALS:
    void loadingChanged();

private:
    void attach(Container &container);
    void syncTargets();
    QCoro::Task<> load(QString grantId);
    qsizetype indexOf(const QString &grantId) const;

    QPointer<Container> m_container;
    std::shared_ptr<IntegrationsNotifier> m_integrations;
    std::shared_ptr<CapabilityGrantsRepository> m_store;
    std::shared_ptr<MessageBar> m_messages;
    int m_loading = 0;
    RowListModel<PermissionCardRow> m_cards;
};

} // namespace corvanell
