/*
 * Keeps the account list as one JSON array in local storage and each password under its own key in
 * the secure store. Every change reads the whole list, edits it in memory and writes it back
 * through saveTo(), so there is no cached copy in the repository. The order of the two stores
 * matters: a new password is written before the list names its account, and on removal the list is
 * saved before the password goes. The coroutines work on local copies of the store pointers, so
 * they do not need the repository once suspended.
 */
#include "features/integrations/services/imap_account_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <stdexcept>

namespace corvanell {

ImapAccountRepository::ImapAccountRepository(std::shared_ptr<LocalStorageService> storage,
                                             std::shared_ptr<SecureStorageService> secure, IdGenerator newId)
    : m_storage(std::move(storage)), m_secure(std::move(secure)), m_newId(std::move(newId)) {
    if (!m_newId) m_newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
}

QList<ImapAccount> ImapAccountRepository::loadAll() const { return loadFrom(*m_storage); }

// Static, with the store passed in, so that a resumed coroutine can call it without touching
// `this`.
QList<ImapAccount> ImapAccountRepository::loadFrom(const LocalStorageService &storage) {
    QList<ImapAccount> out;
    const QString text = storage.getString(kStorageKey).value_or(QString());
    if (text.isEmpty()) return out;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) return out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject()) continue;
        if (auto account = ImapAccount::fromJson(v.toObject())) out.append(*account);
    }
    return out;
}

QString ImapAccountRepository::encode(const QList<ImapAccount> &accounts) {
    OrderedJson list = OrderedJson::array();
    for (const auto &a : accounts) list.push_back(a.toJson());
    return toCompactText(list);
}

// Both parameters are taken by value because they must live in the coroutine frame while the write
// is pending. A store that answers false is turned into an exception, so callers cannot miss a
// failed save.
QCoro::Task<> ImapAccountRepository::saveTo(std::shared_ptr<LocalStorageService> storage, QList<ImapAccount> accounts) {
    // The store's in-memory value changes before this first suspends, so
    // changes issued one after another see each other.
    // Awaited into a name first: GCC 12 leaks the frame of a co_await inside a condition.
    const bool saved = co_await storage->setString(kStorageKey, encode(accounts));
    if (!saved) throw std::runtime_error("the IMAP account list could not be saved");
}

QCoro::Task<ImapAccount> ImapAccountRepository::add(NewAccount fields) {
    // These copies keep both stores alive across the suspensions below, even if the repository is
    // destroyed meanwhile. For the same reason m_newId is called before the first co_await.
    const auto secure = m_secure;
    const auto storage = m_storage;
    ImapAccount account;
    account.id = m_newId();
    account.displayName = fields.displayName;
    account.email = fields.email;
    account.imapHost = fields.imapHost;
    account.imapPort = fields.imapPort;
    account.username = fields.username;
    account.useSsl = fields.useSsl;
    account.smtpHost = fields.smtpHost;
    account.smtpPort = fields.smtpPort;
    // The password first: a failing secure store leaves no account without one.
    co_await secure->write(account.passwordRefId(), fields.password);
    // The list is read only after the password write has finished. Read earlier, it could be out
    // of date by now, and saving it would undo a change made during the wait.
    QList<ImapAccount> accounts = loadFrom(*storage);
    accounts.append(account);
    co_await saveTo(storage, std::move(accounts));
    co_return account;
}

QCoro::Task<> ImapAccountRepository::update(ImapAccount account, std::optional<QString> newPassword) {
    const auto secure = m_secure;
    const auto storage = m_storage;
    // An absent or empty password leaves the stored one as it is, so an edit form can pass its
    // blank field straight on.
    if (newPassword && !newPassword->isEmpty()) co_await secure->write(account.passwordRefId(), *newPassword);
    QList<ImapAccount> accounts = loadFrom(*storage);
    bool found = false;
    // The loop does not stop at the first match, so if the stored list held the same id twice,
    // both records would be replaced.
    for (auto &a : accounts)
        if (a.id == account.id) {
            a = account;
            found = true;
        }
    if (!found) accounts.append(account);
    co_await saveTo(storage, std::move(accounts));
}

QCoro::Task<> ImapAccountRepository::remove(QString id) {
    const auto secure = m_secure;
    const auto storage = m_storage;
    QList<ImapAccount> accounts = loadFrom(*storage);
    const qsizetype before = accounts.size();
    accounts.removeIf([&](const ImapAccount &a) { return a.id == id; });
    // An unchanged size means the id was not stored, and neither store is written.
    if (accounts.size() == before) co_return;
    co_await saveTo(storage, std::move(accounts));
    // The password goes last: if saving the list throws, the account is still listed and still has
    // its password.
    co_await secure->remove(ImapAccount::imapPasswordKey(id));
}

QCoro::Task<std::optional<QString>> ImapAccountRepository::getPassword(QString id) {
    const auto secure = m_secure;
    co_return co_await secure->read(ImapAccount::imapPasswordKey(id));
}

const Provider<ImapAccountRepository> imapAccountRepositoryProvider{
    "imapAccountRepository", perUser, [](Ref &ref) {
        return std::make_unique<ImapAccountRepository>(ref.container().hold(localStorageProvider),
                                                       ref.container().hold(secureStorageProvider));
    }};

// The list is a snapshot taken when the provider is built. Reading is synchronous, so no waiting
// state is needed here.
const Provider<ImapAccountList> imapAccountsProvider{"imapAccounts", perUser, [](Ref &ref) {
    return std::make_unique<ImapAccountList>(ImapAccountList{ref.watch(imapAccountRepositoryProvider).loadAll()});
}};

} // namespace corvanell
