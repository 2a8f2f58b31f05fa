#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace corvanell {

class Container;
class CurrentUserRole;
struct UserProfile;

// What the navigation drawer shows for the signed-in user: the line under
// the brand word ("Ada · Owner"), and the list of sections and rows, with the
// "Admin" section only for owners and admins. Follows the role as it changes
// and the per-user values when another user signs in.
class DrawerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY changed)
    Q_PROPERTY(QString roleLabel READ roleLabel NOTIFY changed)
    Q_PROPERTY(bool showsAdmin READ showsAdmin NOTIFY changed)
    // Each: kind ("section" or "row"), label, icon, subtitle, location,
    // primary, browser, gapBefore.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
public:
    explicit DrawerModel(QObject *parent = nullptr);
    explicit DrawerModel(Container &container, QObject *parent = nullptr);
    ~DrawerModel() override;

    void classBegin() override;
    void componentComplete() override {}

    QString headerLine() const;
    QString roleLabel() const;
    bool showsAdmin() const;
    QVariantList entries() const;

    // The entry is the current destination at `path`.
    Q_INVOKABLE bool isActive(const QVariantMap &entry, const QString &path) const;

Q_SIGNALS:
    void changed();

private:
    void attach(Container &container);
    void bindProfile();
    void bindRole();

    QPointer<Container> m_container;
    std::shared_ptr<UserProfile> m_profile;
    std::shared_ptr<CurrentUserRole> m_role;
    QMetaObject::Connection m_roleLink;
};

} // namespace corvanell
