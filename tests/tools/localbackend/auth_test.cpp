/*
 * Checks the local backend's auth routes by sending requests through the fixture and reading
 * status, body and headers. Most tests create an account, take a session from a sign-in or from a
 * link, and use its access token as the bearer of later calls. Two pieces of fixture state matter
 * throughout: `links` collects the links the server hands out, and `now` is the time the tests
 * compare against and move forward to make links and tokens expire.
 */
#include "local_backend_fixture.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

namespace corvanell::test::auth_test {
namespace {

using AuthTest = LocalBackendTest;

// Each step uses what the one before returned: the account signs in, the sign-in's refresh token
// buys a second one, and that one is spent at the end.
TEST_F(AuthTest, SignUpThenSignInThenRefreshRotatesTokens) {
    const BackendReply up = call("POST", "/auth/v1/signup?redirect_to=corvanell%3A%2F%2Fauth-callback",
                                 R"({"email":"Ann@Example.com","password":"secret-1","data":{"name":"Ann"}})");
    ASSERT_EQ(up.status, 200) << up.body.toStdString();
    const QJsonObject user = up.object();
    EXPECT_EQ(user.value("email").toString(), "ann@example.com");
    EXPECT_EQ(user.value("aud").toString(), "authenticated");
    EXPECT_EQ(user.value("role").toString(), "authenticated");
    EXPECT_FALSE(user.value("email_confirmed_at").toString().isEmpty());
    EXPECT_EQ(user.value("user_metadata").toObject().value("name").toString(), "Ann");
    EXPECT_EQ(user.value("app_metadata").toObject().value("provider").toString(), "email");
    EXPECT_FALSE(user.contains("access_token"));  // no session: the app asks the user to sign in
    ASSERT_EQ(links.size(), 1);
    // The pattern is anchored at both ends, so an extra parameter or a changed order fails. The 56
    // hex digits stand for 28 bytes.
    EXPECT_TRUE(QRegularExpression("^corvanell://auth-callback\\?token_hash=[0-9a-f]{56}&type=signup$")
                    .match(links[0].link)
                    .hasMatch())
        << links[0].link.toStdString();

    const BackendReply in = signIn("ann@example.com");
    ASSERT_EQ(in.status, 200) << in.body.toStdString();
    const QJsonObject s = in.object();
    EXPECT_EQ(s.value("token_type").toString(), "bearer");
    EXPECT_EQ(s.value("expires_in").toInt(), 3600);
    // Read as a double, the way JSON holds numbers, and compared with the test's `now` rather than
    // the wall clock.
    EXPECT_EQ(qint64(s.value("expires_at").toDouble()), now.toSecsSinceEpoch() + 3600);
    EXPECT_EQ(s.value("user").toObject().value("id").toString(), user.value("id").toString());
    // Checks the signature and expiry of the access token itself, so the claims below are those a
    // route would see and not just the reply's JSON.
    const auto claims = serverCodec().verify(accessOf(s), now.toSecsSinceEpoch());
    ASSERT_TRUE(claims.ok());
    EXPECT_EQ(claims.claims.value("sub").toString(), user.value("id").toString());
    EXPECT_EQ(claims.claims.value("role").toString(), "authenticated");
    EXPECT_EQ(claims.claims.value("email").toString(), "ann@example.com");

    const QString firstRefresh = s.value("refresh_token").toString();
    const BackendReply r1 = post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", firstRefresh}});
    ASSERT_EQ(r1.status, 200) << r1.body.toStdString();
    const QString secondRefresh = r1.object().value("refresh_token").toString();
    EXPECT_NE(secondRefresh, firstRefresh);
    EXPECT_FALSE(r1.object().value("access_token").toString().isEmpty());

    // A spent token and one that never existed both give 400 but different messages, so the server
    // has to remember used tokens.
    const BackendReply reused = post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", firstRefresh}});
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.msg(), "Invalid Refresh Token: Already Used");
    const BackendReply unknown = post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", "nope"}});
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.msg(), "Invalid Refresh Token: Refresh Token Not Found");
    // Run after the replay on purpose: presenting the spent first token again must not revoke the
    // token that replaced it.
    EXPECT_EQ(post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", secondRefresh}}).status, 200);
}

TEST_F(AuthTest, RefusalsCarryReadableMessages) {
    ASSERT_EQ(signUp("bob@example.com").status, 200);
    struct Case {
        const char *what;
        QString path;
        QJsonObject body;
        int status;
        QString code;
        QString msg;
    };
    // A wrong password and an unknown address expect the same answer, so a reply does not tell
    // which addresses have accounts. The duplicate differs from the first sign-up only in case. An
    // empty msg means that any non-empty text will do.
    const QList<Case> cases{
        {"wrong password", "/auth/v1/token?grant_type=password", {{"email", "bob@example.com"}, {"password", "wrong-1"}},
         400, "invalid_credentials", "Invalid login credentials"},
        {"unknown e-mail", "/auth/v1/token?grant_type=password", {{"email", "nobody@example.com"}, {"password", "secret-1"}},
         400, "invalid_credentials", "Invalid login credentials"},
        {"duplicate", "/auth/v1/signup", {{"email", "BOB@example.com"}, {"password", "secret-1"}}, 422,
         "user_already_exists", "User already registered"},
        {"short password", "/auth/v1/signup", {{"email", "new@example.com"}, {"password", "12345"}}, 422, "weak_password",
         "Password should be at least 6 characters."},
        {"invalid e-mail", "/auth/v1/signup", {{"email", "not-an-address"}, {"password", "secret-1"}}, 400,
         "validation_failed", "Unable to validate email address: invalid format"},
        {"unknown grant", "/auth/v1/token?grant_type=magic", {}, 400, "unsupported_grant_type", ""},
    };
    for (const Case &c : cases) {
        const BackendReply r = post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.errorCode(), c.code) << c.what;
        // The body repeats the HTTP status as a number in "code", while errorCode() yields the
        // textual reason.
        EXPECT_EQ(r.object().value("code").toInt(), c.status) << c.what;
        if (!c.msg.isEmpty()) EXPECT_EQ(r.msg(), c.msg) << c.what;
        else EXPECT_FALSE(r.msg().isEmpty()) << c.what;
    }
    // Exactly six characters is enough.
    EXPECT_EQ(signUp("six@example.com", "123456").status, 200);
}

TEST_F(AuthTest, EveryAuthRequestNeedsAValidApiKey) {
    Headers none;
    none.apiKey = false;
    EXPECT_EQ(post("/auth/v1/signup", {{"email", "a@example.com"}, {"password", "secret-1"}}, none).status, 401);
    Headers foreign;
    // This key has a plausible role and an expiry 100 seconds ahead, so the signing secret is the
    // only thing left to refuse it for.
    foreign.apiKeyValue = localbackend::JwtCodec("another secret of enough length, 32+")
                              .sign({{"role", "anon"}, {"exp", now.toSecsSinceEpoch() + 100}});
    const BackendReply r = post("/auth/v1/signup", {{"email", "a@example.com"}, {"password", "secret-1"}}, foreign);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.msg(), "Invalid API key");
    // Neither refused sign-up may have got far enough to issue a link.
    EXPECT_TRUE(links.isEmpty());
    // The health route answers without a key, unlike the auth routes.
    EXPECT_EQ(call("GET", "/health", {}, none).object().value("status").toString(), "ok");
}

TEST_F(AuthTest, VerifyLinksAreOneTimeTypedAndExpire) {
    ASSERT_EQ(signUp("cid@example.com").status, 200);
    ASSERT_EQ(links.size(), 1);
    const QString hash = tokenHashOf(links[0].link);

    // Trying the wrong type must not use up the link: the same hash succeeds in the next call.
    const BackendReply wrongType = post("/auth/v1/verify", {{"type", "recovery"}, {"token_hash", hash}});
    EXPECT_EQ(wrongType.status, 403);
    const BackendReply ok = post("/auth/v1/verify", {{"type", "signup"}, {"token_hash", hash}});
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(ok.object().value("user").toObject().value("email").toString(), "cid@example.com");
    EXPECT_FALSE(ok.object().value("access_token").toString().isEmpty());
    EXPECT_FALSE(ok.object().value("refresh_token").toString().isEmpty());

    // A hash already used and one never issued must look alike to the caller.
    for (const QString &h : {hash, QString("0123abcd")}) {
        const BackendReply again = post("/auth/v1/verify", {{"type", "signup"}, {"token_hash", h}});
        EXPECT_EQ(again.status, 403);
        EXPECT_EQ(again.errorCode(), "otp_expired");
        EXPECT_EQ(again.msg(), "Email link is invalid or has expired");
    }
    // A type that is not recognised, here because of its capital letter, is a malformed request
    // and gives 400, not the 403 of a spent link.
    EXPECT_EQ(post("/auth/v1/verify", {{"type", "Recovery"}, {"token_hash", hash}}).status, 400);

    ASSERT_EQ(post("/auth/v1/recover", {{"email", "cid@example.com"}}).status, 200);
    ASSERT_EQ(links.size(), 2);
    // Moves the clock 25 hours, or 90000 seconds, past the issue of the link, so the test needs no
    // waiting. links[0] came from the sign-up, hence links[1] below.
    now = now.addSecs(25 * 3600);
    const BackendReply late = post("/auth/v1/verify", {{"type", "recovery"}, {"token_hash", tokenHashOf(links[1].link)}});
    EXPECT_EQ(late.status, 403);
    EXPECT_EQ(late.msg(), "Email link is invalid or has expired");
}

TEST_F(AuthTest, RecoveryPrintsALinkThatSignsInForAPasswordChange) {
    ASSERT_EQ(signUp("dee@example.com").status, 200);
    // Drops the sign-up link, so the counts and indexes below refer to recovery links only.
    links.clear();
    const BackendReply unknown = post("/auth/v1/recover", {{"email", "ghost@example.com"}});
    EXPECT_EQ(unknown.status, 200);  // no account probing
    EXPECT_TRUE(links.isEmpty());

    const BackendReply r = call("POST", "/auth/v1/recover?redirect_to=corvanell%3A%2F%2Fauth-callback",
                                R"({"email":"dee@example.com"})");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.object(), QJsonObject());
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].type, "recovery");
    EXPECT_TRUE(QRegularExpression("^corvanell://auth-callback\\?token_hash=[0-9a-f]{56}&type=recovery$")
                    .match(links[0].link)
                    .hasMatch());

    // A disallowed redirect falls back to the app's own address.
    call("POST", "/auth/v1/recover?redirect_to=https%3A%2F%2Fevil.example%2F", R"({"email":"dee@example.com"})");
    ASSERT_EQ(links.size(), 2);
    EXPECT_TRUE(links[1].link.startsWith("corvanell://auth-callback?")) << links[1].link.toStdString();

    // Uses the older of the two recovery links, which shows that asking for another does not
    // cancel the first.
    const BackendReply s = post("/auth/v1/verify", {{"type", "recovery"}, {"token_hash", tokenHashOf(links[0].link)}});
    ASSERT_EQ(s.status, 200);
    Headers auth;
    auth.bearer = accessOf(s.object());
    // The recovery session is enough to set a new password; the old one is not sent.
    ASSERT_EQ(call("PUT", "/auth/v1/user", R"({"password":"brand-new-2"})", auth).status, 200);
    // With no password given, signIn uses the one from sign-up, which must stop working once the
    // new one is set.
    EXPECT_EQ(signIn("dee@example.com").status, 400);
    EXPECT_EQ(signIn("dee@example.com", "brand-new-2").status, 200);
}

TEST_F(AuthTest, UserCanBeReadAndUpdated) {
    const QJsonObject s = newSession("eve@example.com");
    Headers auth;
    auth.bearer = accessOf(s);
    const BackendReply got = call("GET", "/auth/v1/user", {}, auth);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.object().value("id").toString(), userIdOf(s));

    const BackendReply put = call("PUT", "/auth/v1/user", R"({"data":{"theme":"dark","n":2}})", auth);
    ASSERT_EQ(put.status, 200) << put.body.toStdString();
    EXPECT_EQ(put.object().value("user_metadata").toObject(), (QJsonObject{{"theme", "dark"}, {"n", 2}}));
    // Updates merge into the stored metadata and a null removes its key: {"theme":"dark","n":2}
    // with {"n":null} leaves {"theme":"dark"}.
    const BackendReply put2 = call("PUT", "/auth/v1/user", R"({"data":{"n":null}})", auth);
    EXPECT_EQ(put2.object().value("user_metadata").toObject(), (QJsonObject{{"theme", "dark"}}));

    const BackendReply shortPw = call("PUT", "/auth/v1/user", R"({"password":"12345"})", auth);
    EXPECT_EQ(shortPw.status, 422);
    EXPECT_EQ(shortPw.msg(), "Password should be at least 6 characters.");
    EXPECT_EQ(call("PUT", "/auth/v1/user", R"({"password":"secret-1"})", auth).status, 422);  // same as before

    EXPECT_EQ(call("GET", "/auth/v1/user").status, 401);
    Headers anon;
    // The anon key is a token from the same server but not a user's session, so it must not open
    // the user route.
    anon.bearer = server->anonKey().toLatin1();
    EXPECT_EQ(call("GET", "/auth/v1/user", {}, anon).status, 401);
}

TEST_F(AuthTest, LogoutRevokesTheUsersRefreshTokens) {
    const QJsonObject first = newSession("fay@example.com");
    // A second session of the same user. Only the first one's access token is sent to logout, yet
    // both refresh tokens must be refused afterwards.
    const QJsonObject second = signIn("fay@example.com").object();
    Headers auth;
    auth.bearer = accessOf(first);
    const BackendReply out = call("POST", "/auth/v1/logout", {}, auth);
    EXPECT_EQ(out.status, 204);
    for (const QJsonObject &s : {first, second}) {
        const BackendReply r = post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", s.value("refresh_token")}});
        EXPECT_EQ(r.status, 400);
        EXPECT_FALSE(r.msg().isEmpty());
    }
    EXPECT_EQ(call("POST", "/auth/v1/logout").status, 401);
}

TEST_F(AuthTest, BadTokensAreRefused) {
    const QJsonObject s = newSession("gus@example.com");
    const qint64 t = now.toSecsSinceEpoch();
    // The base for the cases below. It is valid for 600 seconds, so a token built from it can fail
    // only for what its case changes.
    const QJsonObject claims{{"sub", userIdOf(s)}, {"role", "authenticated"}, {"exp", t + 600}, {"iat", t}};
    const auto b64 = [](const QByteArray &d) {
        // The parts of a JWT use the URL-safe alphabet without "=" padding.
        return d.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray body = b64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray good = serverCodec().sign(claims);
    QByteArray tampered = good;
    {
        QJsonObject other = claims;
        other.insert("sub", "someone-else");
        const QList<QByteArray> parts = good.split('.');
        // Keeps the header and signature of the good token and replaces only the payload, so the
        // signature no longer fits the claims.
        tampered = parts[0] + '.' + b64(QJsonDocument(other).toJson(QJsonDocument::Compact)) + '.' + parts[2];
    }
    // Signed with the real secret, but under a header naming another algorithm.
    const QByteArray otherAlgInput = b64(R"({"alg":"HS512","typ":"JWT"})") + '.' + body;
    // The HMAC really is SHA-256 with the server's secret, so a check that ignored the header
    // would accept this token. Only comparing the named algorithm refuses it.
    const QByteArray otherAlg =
        otherAlgInput + '.' +
        b64(QMessageAuthenticationCode::hash(otherAlgInput, serverSecret(), QCryptographicHash::Sha256));
    struct Case {
        const char *what;
        QByteArray token;
    };
    // The first "alg none" token ends in a dot because its signature part is empty. The expired
    // token is one second past its time, and a correctly signed token with no expiry at all must
    // be refused too.
    const QList<Case> cases{
        {"alg none", b64(R"({"alg":"none","typ":"JWT"})") + '.' + body + '.'},
        {"alg none with signature", b64(R"({"alg":"none","typ":"JWT"})") + '.' + body + '.' + good.split('.')[2]},
        {"HS512 header", b64(R"({"alg":"HS512","typ":"JWT"})") + '.' + body + '.' + good.split('.')[2]},
        {"HS512 header over an HS256 signature", otherAlg},
        {"foreign secret", localbackend::JwtCodec("some other secret, long enough to be real").sign(claims)},
        {"tampered claims", tampered},
        {"expired", serverCodec().sign(QJsonObject{{"sub", userIdOf(s)}, {"role", "authenticated"}, {"exp", t - 1}})},
        {"no exp", serverCodec().sign(QJsonObject{{"sub", userIdOf(s)}, {"role", "authenticated"}})},
        {"garbage", "abc.def"},
    };
    Headers ok;
    ok.bearer = good;
    // The control: the good token opens both routes, so a 401 in the loop comes from the token and
    // not from the route.
    ASSERT_EQ(call("GET", "/auth/v1/user", {}, ok).status, 200);
    ASSERT_EQ(call("GET", "/rest/v1/agents?select=*", {}, ok).status, 200);
    for (const Case &c : cases) {
        Headers h;
        h.bearer = c.token;
        EXPECT_EQ(call("GET", "/auth/v1/user", {}, h).status, 401) << c.what;
        const BackendReply r = call("GET", "/rest/v1/agents?select=*", {}, h);
        EXPECT_EQ(r.status, 401) << c.what;
        EXPECT_FALSE(r.msg().isEmpty()) << c.what;
    }

    // A token the server issued stops working once its lifetime has passed.
    Headers issued;
    issued.bearer = accessOf(s);
    ASSERT_EQ(call("GET", "/auth/v1/user", {}, issued).status, 200);
    // One second past the 3600-second lifetime of an issued token.
    now = now.addSecs(3601);
    EXPECT_EQ(call("GET", "/auth/v1/user", {}, issued).status, 401);
    EXPECT_EQ(call("GET", "/rest/v1/agents", {}, issued).status, 401);
}

TEST_F(AuthTest, PkceSignInThroughTheLocalPage) {
    ASSERT_EQ(signUp("hal@example.com").status, 200);
    const QByteArray verifier = "a-verifier-of-enough-length-0123456789abcdefghijk";
    // PKCE's S256 method: the challenge is the SHA-256 of the verifier in unpadded base64url. Only
    // the challenge travels now; the verifier is shown when the code is exchanged.
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString redirect = "corvanell://auth-callback";
    const QString query = QString("provider=google&redirect_to=%1&code_challenge=%2&code_challenge_method=s256")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(redirect)), challenge);
    Headers browser;
    // A browser opening a page cannot add the API key header, so these routes have to work without
    // it.
    browser.apiKey = false;
    const BackendReply page = call("GET", "/auth/v1/authorize?" + query, {}, browser);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Sign in to the local backend (google)"));
    EXPECT_TRUE(page.body.contains("<form method=\"post\""));

    browser.contentType = "application/x-www-form-urlencoded";
    // The form carries the sign-in parameters again next to the credentials, since the POST goes
    // to the bare path without a query.
    const QByteArray wrong = (query + "&email=hal%40example.com&password=nope-nope").toLatin1();
    const BackendReply refused = call("POST", "/auth/v1/authorize", wrong, browser);
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.body.contains("Invalid login credentials"));

    const QByteArray form = (query + "&email=hal%40example.com&password=secret-1").toLatin1();
    const BackendReply redirected = call("POST", "/auth/v1/authorize", form, browser);
    ASSERT_EQ(redirected.status, 302) << redirected.body.toStdString();
    const QUrl location(QString::fromLatin1(redirected.header("Location")));
    EXPECT_EQ(location.scheme(), "corvanell");
    EXPECT_EQ(location.host(), "auth-callback");
    const QString code = QUrlQuery(location).queryItemValue("code");
    ASSERT_FALSE(code.isEmpty());

    // A wrong verifier must leave the code usable, which the exchange right after it relies on.
    // Swapping the two calls would test a spent code instead.
    const BackendReply badVerifier =
        post("/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", "not-the-verifier"}});
    EXPECT_EQ(badVerifier.status, 403);
    const BackendReply s =
        post("/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", QString::fromLatin1(verifier)}});
    ASSERT_EQ(s.status, 200) << s.body.toStdString();
    EXPECT_EQ(s.object().value("user").toObject().value("email").toString(), "hal@example.com");
    const BackendReply reused =
        post("/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", QString::fromLatin1(verifier)}});
    // A code works once; after the successful exchange it is gone, hence 404 and not the 403 of a
    // wrong verifier.
    EXPECT_EQ(reused.status, 404);
    EXPECT_FALSE(reused.msg().isEmpty());
}

TEST_F(AuthTest, SignInPageNeverRedirectsOffTheMachine) {
    ASSERT_EQ(signUp("ida@example.com").status, 200);
    Headers browser;
    browser.apiKey = false;
    browser.contentType = "application/x-www-form-urlencoded";
    const QStringList refused{"https://evil.example/cb", "http://evil.example/cb", "http://127.0.0.1.evil.example/",
                              "http://user@evil.example/", "javascript:alert(1)", "//evil.example/"};
    for (const QString &target : refused) {
        // The credentials are right, so the redirect target is what the 400 answers.
        const QByteArray form = ("provider=google&redirect_to=" + QUrl::toPercentEncoding(target) +
                                 "&code_challenge=abc&code_challenge_method=s256&email=ida%40example.com&password=secret-1");
        const BackendReply r = call("POST", "/auth/v1/authorize", form, browser);
        EXPECT_EQ(r.status, 400) << target.toStdString();
        EXPECT_TRUE(r.header("Location").isEmpty()) << target.toStdString();
    }
    // Loopback targets are accepted on differing ports. The method is spelled S256 here and s256
    // above, and both must work.
    for (const QString &target : {QString("http://127.0.0.1:5555/callback?x=1"), QString("http://localhost:9/cb")}) {
        const QByteArray form = ("provider=apple&redirect_to=" + QUrl::toPercentEncoding(target) +
                                 "&code_challenge=abc&code_challenge_method=S256&email=ida%40example.com&password=secret-1");
        const BackendReply r = call("POST", "/auth/v1/authorize", form, browser);
        EXPECT_EQ(r.status, 302) << target.toStdString();
        // The code joins an existing query with "&" and otherwise starts one with "?":
        // "/callback?x=1" becomes "/callback?x=1&code=...", and "/cb" becomes "/cb?code=...".
        EXPECT_TRUE(r.header("Location").startsWith(target.toLatin1() + (target.contains('?') ? "&code=" : "?code=")))
            << r.header("Location").toStdString();
    }
    // Without a PKCE challenge there is no sign-in.
    const BackendReply noPkce = call("GET", "/auth/v1/authorize?provider=google&redirect_to=corvanell%3A%2F%2Fauth-callback",
                                     {}, browser);
    EXPECT_EQ(noPkce.status, 400);
    // Values are escaped on the page.
    const BackendReply page = call("GET", "/auth/v1/authorize?provider=google&code_challenge=%22%3E%3Cscript%3E"
                                          "&code_challenge_method=s256",
                                   {}, browser);
    EXPECT_EQ(page.status, 200);
    // The challenge decodes to a quote, a bracket and a script tag. Copied unchanged into an
    // attribute, it would close the attribute and start an element.
    EXPECT_FALSE(page.body.contains("\"><script>"));
}

} // namespace
} // namespace corvanell::test::auth_test
