#pragma once

#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;

// The IMAP accounts screen and its editor: the stored accounts (as last
// loaded, reloaded whenever the list provider is invalidated), the editor's
// validation and its save, and removal. The editor's field map uses the keys
// displayName, email, imapHost, imapPort, username, password, useSsl,
// smtpHost, smtpPort.
class ImapAccountsScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Rows {id, displayName, email, imapHost, imapPort, username, useSsl,
    // smtpHost, smtpPort, line}, matched by id.
    Q_PROPERTY(corvanell::RowListModelBase *accounts READ accounts CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
public:
    explicit ImapAccountsScreenModel(QObject *parent = nullptr);
    explicit ImapAccountsScreenModel(Container &container, QObject *parent = nullptr);
    ~ImapAccountsScreenModel() override;
    void classBegin() override;
    void componentComplete() override {}

    MapListModel *accounts() { return &m_accounts; }
    bool saving() const { return m_saving; }

    // The fields that fail, each with "Required"; empty when the form is good.
    Q_INVOKABLE QVariantMap validate(const QVariantMap &fields, bool adding) const;
    // Validates, then adds (`editingId` empty) or updates that account; emits
    // `saved` once stored, or `saveFailed` (the failure goes on to the app's
    // handling of uncaught errors; the editor stays open).
    Q_INVOKABLE void save(const QString &editingId, const QVariantMap &fields);
    Q_INVOKABLE void remove(const QString &id);
    QCoro::Task<bool> saveTask(QString editingId, QVariantMap fields);
    QCoro::Task<> removeTask(QString id);

Q_SIGNALS:
    void savingChanged();
    void saved();
    void saveFailed();

private:
    void attach(Container &container);
    void reload();
    void setSaving(bool saving);

    QPointer<Container> m_container;
    MapListModel m_accounts{mapRoles({"id", "displayName", "email", "imapHost", "imapPort", "username", "useSsl",
                                      "smtpHost", "smtpPort", "line"}),
                            mapKey(QStringLiteral("id"))};
    bool m_saving = false;
};

} // namespace corvanell
