/*
 * Checks how the OAuth diagnostics card reads provider settings and granted scopes, and what it
 * reports when authorising again does not work. Environment variables supply the client id, and
 * the tests write tokens straight into the keyring before building a card. A card reads the
 * keyring while it loads, so a new token needs a new card. Two plain tests cover the helpers that
 * shorten scope names and build provider configurations.
 */
#include "core/auth/oauth_credentials_notifier.h"
#include "core/auth/oauth_token_service.h"
#include "core/di/container.h"
#include "core/navigation/message_bar.h"
#include "core/platform/url_opener.h"
#include "core/storage/local_storage_service.h"
#include "core/storage/secure_storage_service.h"
#include "features/settings/viewmodels/oauth_diagnostics_model.h"
#include "support/async.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace oauth_diagnostics_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// A browser that never starts: every authorisation fails at once.
class NoBrowserAtAll : public UrlOpener {
public:
    // The address is recorded before the refusal, so a test can still inspect where the user would
    // have been sent.
    bool open(const QUrl &url) override {
        opened << url;
        return false;
    }
    QList<QUrl> opened;
};

// A three-part token whose payload is `payload`.
QString signedToken(const QByteArray &payload) {
    // Only the middle part carries content, "h" and "s" just fill the other two places. The
    // URL-safe alphabet without trailing equals signs is the encoding JSON Web Tokens use.
    return QStringLiteral("h.") +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".s");
}

// Cleared both before and after each test, because an entry left by an earlier run would change
// what the card shows. A test that writes another key has to add it here.
const QStringList kTokenKeys{"oauth.google.access_token",    "oauth.google.refresh_token", "oauth.google.expiry",
                             "oauth.microsoft.access_token", "oauth.microsoft.refresh_token",
                             "oauth.microsoft.expiry",       "oauth.config.google_client_id",
                             "oauth.config.microsoft_client_id", "oauth.config.microsoft_tenant"};

// The diagnostics card over the real keyring, with only a Microsoft client id.
class OAuthDiagnosticsTest : public TempHomeTest {
protected:
    void SetUp() override {
        // Environment variables belong to the whole process, so TearDown unsets them again to keep
        // them out of other tests.
        qputenv("MICROSOFT_CLIENT_ID", "00000000-0000-0000-0000-00000000000a");
        qputenv("GOOGLE_CLIENT_ID", "");
        qputenv("MICROSOFT_TENANT", "");
        for (const QString &k : kTokenKeys) await(keyring.remove(k));
        // The override has to be in place before anything reads the opener. The container owns the
        // object. `browser` is only a borrowed pointer, null until this factory runs and not to be
        // used after the container is disposed.
        container.overrideWith(urlOpenerProvider, [this](Ref &) {
            auto b = std::make_unique<NoBrowserAtAll>();
            browser = b.get();
            return b;
        });
        await(container.read(localStorageProvider).initialize());
    }
    void TearDown() override {
        // Disposed first, so the app's services are shut down before their keyring entries and
        // environment variables disappear.
        container.dispose();
        for (const QString &k : kTokenKeys) await(keyring.remove(k));
        qunsetenv("MICROSOFT_CLIENT_ID");
        qunsetenv("GOOGLE_CLIENT_ID");
        qunsetenv("MICROSOFT_TENANT");
    }
    // Builds a new model and returns it once loading has ended. The check is EXPECT_TRUE because
    // GoogleTest's fatal assertions cannot be used in a function that returns a value.
    std::unique_ptr<OAuthDiagnosticsModel> card() {
        auto model = std::make_unique<OAuthDiagnosticsModel>(container);
        EXPECT_TRUE(spinUntil([&] { return !model->loading(); }));
        return model;
    }
    QString lastMessage() { return container.read(messageBarProvider).lastMessage(); }

    // Separate from the container's own service, so entries can be removed before the container is
    // used and after it is disposed.
    SecureStorageService keyring;
    NoBrowserAtAll *browser = nullptr;
    Container container;
};

} // namespace

// A scope that begins with https is cut down to the part after its last slash, so the one ending
// in "/gmail.modify" shows as "gmail.modify". Names without an address pass through unchanged.
TEST(OAuthScopeLabels, AScopeAddressShowsItsLastPart) {
    const struct {
        const char *scope, *label;
    } cases[] = {
        {"https://www.googleapis.com/auth/calendar", "calendar"},
        {"https://www.googleapis.com/auth/gmail.modify", "gmail.modify"},
        {"https://graph.microsoft.com/", ""},
        {"Mail.ReadWrite", "Mail.ReadWrite"},
        {"http://example.com/auth/x", "http://example.com/auth/x"},  // only secure addresses are shortened
        {"offline_access", "offline_access"},
    };
    for (const auto &c : cases) EXPECT_EQ(oauthScopeLabel(c.scope), QString::fromUtf8(c.label)) << c.scope;
}

TEST(OAuthConfigs, MicrosoftWithoutATenantUsesCommon) {
    OAuthCredentials credentials;
    credentials.microsoftClientId = QStringLiteral("ms-client");
    const auto common = oauthConfigFor("microsoft", credentials);
    ASSERT_TRUE(common.has_value());
    EXPECT_TRUE(common->tokenEndpoint.endsWith("/common/oauth2/v2.0/token")) << common->tokenEndpoint.toStdString();
    // A null tenant string falls back to "common" as well, while a real name such as "contoso"
    // takes its place in the path.
    credentials.microsoftTenant = QString();
    EXPECT_TRUE(oauthConfigFor("microsoft", credentials)->authorizationEndpoint.contains("/common/"));
    credentials.microsoftTenant = QStringLiteral("contoso");
    EXPECT_TRUE(oauthConfigFor("microsoft", credentials)->authorizationEndpoint.contains("/contoso/"));

    EXPECT_FALSE(oauthConfigFor("google", credentials).has_value());
    credentials.googleClientId = QStringLiteral("");
    EXPECT_FALSE(oauthConfigFor("google", credentials).has_value());
    credentials.googleClientId = QStringLiteral("g-client");
    // A client id alone is enough for Google. The secret is simply left empty.
    EXPECT_EQ(oauthConfigFor("google", credentials)->clientSecret, QString());
    EXPECT_FALSE(oauthConfigFor("dropbox", credentials).has_value());
}

// An invalid value means that no readable token exists, which the card can tell apart from a list
// of scopes.
TEST_F(OAuthDiagnosticsTest, OnlyTheConfiguredProviderShowsWithTheScopesItsTokenGrants) {
    auto model = card();
    EXPECT_TRUE(model->microsoftConfigured());
    EXPECT_FALSE(model->googleConfigured());
    // No token stored.
    EXPECT_FALSE(model->microsoftScopes().isValid());

    // A token that is not in the three-part form reads as none.
    await(keyring.write("oauth.microsoft.access_token", "EwBwA8l6BAAU-opaque"));
    model = card();
    EXPECT_FALSE(model->microsoftScopes().isValid());

    await(keyring.write("oauth.microsoft.access_token",
                        signedToken(R"({"scp":"Mail.ReadWrite https://graph.microsoft.com/Calendars.Read"})")));
    model = card();
    // The scp claim is split at blanks into two scopes, and the second, given as a full address,
    // is shortened to its last part.
    EXPECT_EQ(model->microsoftScopes().toStringList(), (QStringList{"Mail.ReadWrite", "Calendars.Read"}));
}

TEST_F(OAuthDiagnosticsTest, AFailedReauthorizationKeepsTheTokenAndSaysItFailed) {
    const QString token = signedToken(R"({"scp":"Mail.Send"})");
    await(keyring.write("oauth.microsoft.access_token", token));
    auto model = card();
    await(model->forceReauthTask("microsoft"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Re-authorization failed. Check the browser popup."));
    // Fatal, because first() below must not be called on an empty list.
    ASSERT_EQ(browser->opened.size(), 1);
    // Without a tenant the consent page is the "common" one.
    EXPECT_TRUE(browser->opened.first().path().startsWith("/common/oauth2/v2.0/authorize"))
        << browser->opened.first().toString().toStdString();
    // The old token must survive a failed attempt. The user would otherwise lose access that still
    // worked.
    EXPECT_EQ(await(keyring.read("oauth.microsoft.access_token")), token);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->microsoftScopes().toStringList(), QStringList{"Mail.Send"});

    // Without a client id the flow stops before the browser: a message is shown and the count of
    // opened pages stays at 1.
    await(model->forceReauthTask("google"));
    EXPECT_EQ(lastMessage(), QStringLiteral("No credentials configured for google."));
    EXPECT_EQ(browser->opened.size(), 1);
}

} // namespace oauth_diagnostics_test
