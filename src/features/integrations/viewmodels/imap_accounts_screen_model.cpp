/*
 * Backs a form for IMAP accounts: it turns stored accounts into rows and writes the form's values
 * back through the repository. Attaching to a container subscribes to its invalidations and loads
 * the rows. A successful save or removal invalidates the accounts provider, and that signal, not
 * the save itself, refreshes the list. The work runs in coroutines that may outlive the model, so
 * they hold guarded pointers and test them after waiting.
 */
#include "features/integrations/viewmodels/imap_accounts_screen_model.h"

#include "core/di/container.h"
#include "core/di/engine_container.h"
#include "core/utils/detach.h"
#include "features/integrations/services/imap_account_repository.h"

#include <QQmlEngine>

namespace corvanell {

namespace {

const QString kRequired = QStringLiteral("Required");

// A key that is not in the map gives an empty text, so missing and blank fields look the same to
// the callers.
QString field(const QVariantMap &fields, const char *key) { return fields.value(QLatin1String(key)).toString(); }

// " 143 " gives 143, while an empty text or "abc" gives the fallback.
int portOr(const QString &text, int fallback) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : fallback;
}

} // namespace

ImapAccountsScreenModel::ImapAccountsScreenModel(QObject *parent) : QObject(parent) {}

ImapAccountsScreenModel::ImapAccountsScreenModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

ImapAccountsScreenModel::~ImapAccountsScreenModel() = default;

// For objects created from QML, where the engine is not yet available in the constructor. A model
// built with a container has already attached and must not connect a second time.
void ImapAccountsScreenModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void ImapAccountsScreenModel::attach(Container &container) {
    m_container = &container;
    // The provider is recognised by its address. Passing `this` as context ends the connection
    // when the model is destroyed, so the lambda can't run on a dead object.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == static_cast<const ProviderBase *>(&imapAccountsProvider)) reload();
    });
    reload();
}

void ImapAccountsScreenModel::reload() {
    if (!m_container) return;
    QList<QVariantMap> out;
    // An unset SMTP host is shown as an empty text, and storeAccount turns an empty text back into
    // unset, so opening and saving a row leaves it unset.
    for (const ImapAccount &a : m_container->read(imapAccountsProvider).accounts)
        out << QVariantMap{{"id", a.id},
                           {"displayName", a.displayName},
                           {"email", a.email},
                           {"imapHost", a.imapHost},
                           {"imapPort", a.imapPort},
                           {"username", a.username},
                           {"useSsl", a.useSsl},
                           {"smtpHost", a.smtpHost.value_or(QString())},
                           {"smtpPort", a.smtpPort},
                           {"line", a.email + QStringLiteral(" \u00b7 ") + a.imapHost + u':' + QString::number(a.imapPort)}};
    m_accounts.assign(std::move(out));
}

void ImapAccountsScreenModel::setSaving(bool saving) {
    if (saving == m_saving) return;
    m_saving = saving;
    Q_EMIT savingChanged();
}

QVariantMap ImapAccountsScreenModel::validate(const QVariantMap &fields, bool adding) const {
    QVariantMap errors;
    // White space alone counts as blank. The port only has to be filled in here; converting it is
    // left to portOr. The SMTP fields are not checked, so they may stay empty.
    for (const char *key : {"displayName", "email", "imapHost", "imapPort", "username"})
        if (field(fields, key).trimmed().isEmpty()) errors.insert(QLatin1String(key), kRequired);
    // An edit may leave the password empty, because storeAccount then passes no password at all.
    if (adding && field(fields, "password").trimmed().isEmpty()) errors.insert(QStringLiteral("password"), kRequired);
    return errors;
}

void ImapAccountsScreenModel::save(const QString &editingId, const QVariantMap &fields) {
    detach(saveTask(editingId, fields), "ImapAccounts", Swallow::Logged);
}

namespace {

// Adds (`editingId` empty) or updates the account from the form's values.
QCoro::Task<> storeAccount(std::shared_ptr<ImapAccountRepository> repo, QString editingId, QVariantMap fields) {
    // This is a free function with by-value parameters, so it never touches the model and can
    // finish after the model is gone.
    const QString smtpHost = field(fields, "smtpHost").trimmed();
    const QString password = field(fields, "password");  // exactly as typed
    if (editingId.isEmpty()) {
        ImapAccountRepository::NewAccount n;
        n.displayName = field(fields, "displayName").trimmed();
        n.email = field(fields, "email").trimmed();
        n.imapHost = field(fields, "imapHost").trimmed();
        n.imapPort = portOr(field(fields, "imapPort"), 993);
        n.username = field(fields, "username").trimmed();
        n.password = password;
        n.useSsl = fields.value(QStringLiteral("useSsl"), true).toBool();
        if (!smtpHost.isEmpty()) n.smtpHost = smtpHost;
        n.smtpPort = portOr(field(fields, "smtpPort"), 465);
        co_await repo->add(std::move(n));
        co_return;
    }
    // The account is built afresh from the form and not from the stored one, so the caller has to
    // supply the complete field map; a missing text field becomes empty.
    ImapAccount a;
    a.id = editingId;
    a.displayName = field(fields, "displayName").trimmed();
    a.email = field(fields, "email").trimmed();
    a.imapHost = field(fields, "imapHost").trimmed();
    a.imapPort = portOr(field(fields, "imapPort"), 993);
    a.username = field(fields, "username").trimmed();
    a.useSsl = fields.value(QStringLiteral("useSsl"), true).toBool();
    if (!smtpHost.isEmpty()) a.smtpHost = smtpHost;
    a.smtpPort = portOr(field(fields, "smtpPort"), 465);
    // An empty password goes to the repository as "none given", which differs from passing an
    // empty text.
    co_await repo->update(a, password.isEmpty() ? std::nullopt : std::optional<QString>(password));
}

} // namespace

QCoro::Task<bool> ImapAccountsScreenModel::saveTask(QString editingId, QVariantMap fields) {
    // These refusals come before saving is set and emit neither saved nor saveFailed; callers see
    // just false. The m_saving test keeps a second click from starting another save during the
    // first.
    if (!validate(fields, editingId.isEmpty()).isEmpty() || m_saving || !m_container) co_return false;
    QPointer<ImapAccountsScreenModel> self(this);
    // Copied into the frame because m_container is a member and can't be read after the wait if
    // the model has been destroyed.
    const QPointer<Container> container = m_container;
    setSaving(true);
    std::exception_ptr failure;
    try {
        co_await storeAccount(container->hold(imapAccountRepositoryProvider), editingId, fields);
    } catch (...) {  // rethrown below, once the editor knows
        failure = std::current_exception();
    }
    // Done before saved is emitted, and independent of whether the model still exists, so other
    // users of the provider learn of the change too.
    if (!failure && container) container->invalidate(imapAccountsProvider);
    if (self) {
        // Cleared before the signals, so a handler that saves again is not turned away by the
        // m_saving test.
        self->setSaving(false);
        if (failure) Q_EMIT self->saveFailed();
        else Q_EMIT self->saved();
    }
    // The editor stays open with its input; the failure goes on to the app's handler.
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

void ImapAccountsScreenModel::remove(const QString &id) { detach(removeTask(id), "ImapAccounts", Swallow::Logged); }

QCoro::Task<> ImapAccountsScreenModel::removeTask(QString id) {
    if (!m_container) co_return;
    const QPointer<Container> container = m_container;
    const auto repo = container->hold(imapAccountRepositoryProvider);
    // If this throws, the invalidation below is skipped and the exception leaves the task.
    co_await repo->remove(id);
    if (container) container->invalidate(imapAccountsProvider);
}

} // namespace corvanell
