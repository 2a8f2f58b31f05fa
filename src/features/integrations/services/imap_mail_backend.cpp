/*
 * Fetches recent messages of one mailbox on a background thread and reduces them to the newest
 * unread ones. listMessages() copies its state into listFor(), which gets the password, lets
 * fetchWork() package the blocking call, and passes the result to newestUnread() for converting,
 * filtering, sorting and cutting. Failures in the fetch travel as text in the result and end as a
 * logged, empty list, while a failing password lookup is thrown to the caller. Since "unread" is
 * decided here and not by the server, more messages are fetched than are returned.
 */
#include "features/integrations/services/imap_mail_backend.h"

#include "core/platform/app_modules.h"
#include "core/utils/background.h"
#include "core/utils/logger.h"
#include "features/integrations/integrations_log.h"
#include "features/integrations/services/imap_account_repository.h"

#include <algorithm>
#include <stdexcept>

namespace corvanell {

namespace {

constexpr AppLogger kLog(lcIntegrations, "ImapBackend");
// Counted in UTF-16 units and without the three dots, so a shortened snippet can reach 283.
constexpr int kSnippetLength = 280;

// Throws when the module cannot be loaded. It is called inside the fetchWork() callable, whose
// handler turns that into an ordinary fetch error.
ImapModule &imapModule() {
    QString error;
    auto *module = appModuleInstance<ImapModule>(QString::fromLatin1(kImapModuleName), kImapModuleEntry,
                                                 kImapModuleVersion, &error);
    if (!module) throw std::runtime_error(("the IMAP module is missing: " + error).toStdString());
    return *module;
}

} // namespace

ImapMailBackend::ImapMailBackend(ImapAccount account, std::shared_ptr<ImapAccountRepository> accounts,
                                 Options options)
    : m_account(std::move(account)), m_accounts(std::move(accounts)), m_options(std::move(options)) {
    if (!m_options.now) m_options.now = [] { return QDateTime::currentDateTime(); };
}

QString ImapMailBackend::formatAddress(const ImapMailboxAddress &address) {
    const QString name = address.name.trimmed();
    if (name.isEmpty()) return address.address;
    return name + QStringLiteral(" <") + address.address + u'>';
}

QString ImapMailBackend::snippetOf(const QString &text) {
    // The length is tested before trimming. A text of 300 characters ending in 30 blanks is
    // therefore cut at 280, trimmed to 270 and still gets the dots.
    if (text.size() <= kSnippetLength) return text.trimmed();
    qsizetype cut = kSnippetLength;
    if (text.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
    return text.left(cut).trimmed() + QStringLiteral("...");
}

GmailMessage ImapMailBackend::toGmailMessage(const ImapFetchedMessage &message, const ImapAccount &account,
                                             const QDateTime &now) {
    GmailMessage out;
    QString number;
    // The UID comes first because it stays with a message, whereas sequence numbers shift when
    // earlier mail is deleted. Account "a1" with UID 42 gives "imap_a1_42"; the time in
    // milliseconds is the last resort.
    if (message.uid) number = QString::number(*message.uid);
    else if (message.sequence) number = QString::number(*message.sequence);
    else number = QString::number((message.date ? *message.date : now).toMSecsSinceEpoch());
    out.id = QStringLiteral("imap_") + account.id + u'_' + number;
    // Each message forms its own thread, since no conversation data is fetched.
    out.threadId = out.id;
    out.from = message.from.isEmpty() ? QStringLiteral("(unknown sender)") : formatAddress(message.from.first());
    out.to = message.to.isEmpty() ? account.email : formatAddress(message.to.first());
    out.subject = message.subject ? *message.subject : QStringLiteral("(no subject)");
    out.snippet = snippetOf(message.text);
    // A message without a usable date counts as received now, which sorts it among the newest.
    out.receivedAt = message.date && message.date->isValid() ? message.date->toLocalTime() : now;
    // IMAP flag names ignore case, hence the comparison. A message with no flags at all is unread.
    out.unread = std::none_of(message.flags.begin(), message.flags.end(), [](const QString &flag) {
        return flag.compare(QLatin1String("\\Seen"), Qt::CaseInsensitive) == 0;
    });
    return out;
}

QCoro::Task<QList<GmailMessage>> ImapMailBackend::listMessages(int limit) {
    // The static coroutine receives copies, so the backend may be destroyed while a fetch is still
    // running.
    return listFor(m_account, m_accounts, m_options, limit);
}

QCoro::Task<QList<GmailMessage>> ImapMailBackend::listFor(ImapAccount account,
                                                          std::shared_ptr<ImapAccountRepository> accounts,
                                                          Options options, int limit) {
    // Outside the guard: a failing secure store reaches the caller.
    std::optional<QString> password = co_await accounts->getPassword(account.id);
    QList<GmailMessage> result;
    if (!password || password->isEmpty()) {
        kLog.warning(QStringLiteral("No password stored for account ") + account.id + QStringLiteral(" \u2014 skipping."));
        co_return result;
    }
    // A named callable, moved in: a temporary inside the co_await expression
    // would be destroyed twice by this compiler.
    std::function<ImapFetchResult()> work = fetchWork(account, *password, options.caFile, limit);
    ImapFetchResult fetched = co_await runInBackground(std::move(work));
    // Any error discards the whole result, including messages that arrived before it.
    if (!fetched.error.isEmpty()) {
        kLog.warning(QStringLiteral("IMAP fetch failed for account ") + account.id + QStringLiteral(": ") + fetched.error);
        kLog.error(QStringLiteral("IMAP fetch trace"), fetched.error);
        co_return result;
    }
    // The clock is read once per fetch, so all undated messages in it share one time and keep
    // their mailbox order.
    result = newestUnread(fetched.messages, account, options.now(), limit);
    co_return result;
}

// The callable runs on another thread, so it owns copies of everything it needs, the password
// included, and refers to nothing in the caller.
std::function<ImapFetchResult()> ImapMailBackend::fetchWork(const ImapAccount &account, const QString &password,
                                                           const QString &caFile, int limit) {
    ImapConnection connection;
    connection.host = account.imapHost;
    connection.port = account.imapPort;  // as stored, whatever the security mode
    connection.implicitTls = account.useSsl;
    connection.username = account.username;
    connection.password = password;
    connection.caFile = caFile;
    // Three times the limit leaves room for messages already read: a limit of 10 examines the
    // newest 30. Unread mail older than those is not found. A negative limit counts as zero.
    const int count = std::max(0, limit) * 3;
    // The module reports every failure in the result (a missing module too),
    // so nothing is thrown back to the caller.
    return [connection, count]() -> ImapFetchResult {
        try {
            return imapModule().fetchNewest(connection, count);
        } catch (...) {  // becomes the result's failure
            ImapFetchResult failed;
            failed.error = currentExceptionText();
            return failed;
        }
    };
}

QList<GmailMessage> ImapMailBackend::newestUnread(const QList<ImapFetchedMessage> &messages, const ImapAccount &account,
                                                  const QDateTime &now, int limit) {
    QList<GmailMessage> unread;
    for (const ImapFetchedMessage &m : messages) {
        GmailMessage g = toGmailMessage(m, account, now);
        if (g.unread) unread.append(std::move(g));
    }
    // Sorting must come before the cut, because the input is in mailbox order and its first items
    // need not be the newest. Equal times keep their input order.
    std::stable_sort(unread.begin(), unread.end(),
                     [](const GmailMessage &a, const GmailMessage &b) { return a.receivedAt > b.receivedAt; });
    // A negative limit is always exceeded, and the clamp then empties the list instead of passing
    // a negative size.
    if (unread.size() > limit) unread.resize(std::max(0, limit));
    return unread;
}

} // namespace corvanell
