#pragma once

#include "core/di/container.h"

#include <QMetaObject>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace corvanell {

class DeepLinkSource;
class MessageBar;
class PasswordRecoveryState;
class SupabaseClient;

// Handles the links of the e-mails the backend sends (confirmation, recovery,
// magic link, invitation, e-mail change) and the return of an OAuth sign-in:
// checks their form, verifies the one-time token with the backend, tells the
// user the outcome on the message bar and, for a recovery link, turns on the
// password-recovery mode.
class DeepLinkHandler : public QObject {
    Q_OBJECT
public:
    DeepLinkHandler(DeepLinkSource &source, SupabaseClient &client, MessageBar &messages,
                    PasswordRecoveryState &recovery, QObject *parent = nullptr);
    ~DeepLinkHandler() override;

    // Handles the link that started the process, then follows later links,
    // beginning with those the source kept while nothing listened. Does
    // nothing when already following.
    QCoro::Task<> initialize();
    void dispose();
    bool isSubscribed() const { return bool(m_subscription); }

    // One link, start to end; never throws.
    QCoro::Task<> handle(QUrl link);

private:
    void show(const QString &text);

    DeepLinkSource &m_source;
    SupabaseClient &m_client;
    MessageBar &m_messages;
    PasswordRecoveryState &m_recovery;
    QMetaObject::Connection m_subscription;
};

extern const Provider<DeepLinkHandler> deepLinkHandlerProvider;

} // namespace corvanell
