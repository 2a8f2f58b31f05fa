#pragma once

#include "features/integrations/models/gmail_message.h"
#include "features/integrations/services/google/google_api.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

struct GmailDraft {
    QString id;  // "" when the service returned none
    QString to;
    QString subject;
    QString body;
    std::optional<QString> inReplyTo;
};

template <class T>
using GmailBackendResult = GoogleResult<T>;

// The one door to a Google mailbox. No operation throws.
class GmailBackend {
public:
    virtual ~GmailBackend() = default;
    virtual QCoro::Task<GmailBackendResult<QList<GmailMessage>>> listMessages(int limit, bool unreadOnly) = 0;
    // Marks the message read at the source.
    virtual QCoro::Task<GmailBackendResult<GmailMessage>> readMessage(QString id) = 0;
    virtual QCoro::Task<GmailBackendResult<GmailDraft>> createDraft(QString to, QString subject, QString body,
                                                                   std::optional<QString> inReplyTo) = 0;
    // Drafts are one-shot: a sent draft is gone.
    virtual QCoro::Task<GmailBackendResult<GmailMessage>> sendDraft(QString draftId) = 0;
};

// A seeded mailbox in memory, for when no Google client is configured.
class MockGmailBackend final : public GmailBackend {
public:
    static inline const QString kOwnAddress = QStringLiteral("you@corvanell.demo");

    explicit MockGmailBackend(Clock &clock);

    QCoro::Task<GmailBackendResult<QList<GmailMessage>>> listMessages(int limit, bool unreadOnly) override;
    QCoro::Task<GmailBackendResult<GmailMessage>> readMessage(QString id) override;
    QCoro::Task<GmailBackendResult<GmailDraft>> createDraft(QString to, QString subject, QString body,
                                                           std::optional<QString> inReplyTo) override;
    QCoro::Task<GmailBackendResult<GmailMessage>> sendDraft(QString draftId) override;

    const QList<GmailMessage> &sent() const { return m_sent; }

private:
    void seed();

    Clock &m_clock;
    QList<GmailMessage> m_inbox;
    QHash<QString, GmailDraft> m_drafts;
    QList<GmailMessage> m_sent;
};

// The Google mail REST API (v1) with the user's OAuth token.
class RealGmailBackend final : public GmailBackend, private google::GoogleRestBase {
public:
    RealGmailBackend(OAuthTokenService &tokens, OAuthProviderConfig config, std::unique_ptr<HttpClient> http,
                     Clock &clock);

    QCoro::Task<GmailBackendResult<QList<GmailMessage>>> listMessages(int limit, bool unreadOnly) override;
    QCoro::Task<GmailBackendResult<GmailMessage>> readMessage(QString id) override;
    QCoro::Task<GmailBackendResult<GmailDraft>> createDraft(QString to, QString subject, QString body,
                                                           std::optional<QString> inReplyTo) override;
    QCoro::Task<GmailBackendResult<GmailMessage>> sendDraft(QString draftId) override;

    // The message text of a draft: headers (each value kept on its line),
    // a blank line, the body.
    static QByteArray draftText(const QString &to, const QString &subject, const QString &body,
                                const std::optional<QString> &inReplyTo);
};

// The real backend when a Google client id is configured, else the demo
// twin; rebuilt when the Google client credentials change.
extern const Provider<GmailBackend> gmailBackendProvider;

} // namespace corvanell
