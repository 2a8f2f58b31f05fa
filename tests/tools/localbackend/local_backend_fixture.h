/*
 * Gives the backend tests a running server and short ways to talk to it. SetUp fills in the
 * options, lets a subclass change them, and starts the server in the test's own process. Requests
 * all pass through call, which turns the header settings into a network request, waits for the
 * answer and returns it as a plain value; the sign-up and sign-in helpers build on it. Issued
 * links are collected as they are signalled, and the server's clock reads a member that tests may
 * advance.
 */
#pragma once

#include "localbackend/jwt_codec.h"
#include "localbackend/local_backend_server.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace corvanell::test {

// An answer of the backend, read whole.
struct BackendReply {
    // Stays 0 when no HTTP answer arrived, since the missing attribute converts to 0.
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QJsonValue json() const {
        // A body that is empty or not JSON gives a null value, so the accessors below return empty
        // results instead of failing.
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isArray()) return doc.array();
        if (doc.isObject()) return doc.object();
        return {};
    }
    QJsonObject object() const { return json().toObject(); }
    QJsonArray array() const { return json().toArray(); }
    QString msg() const { return object().value("msg").toString(); }
    QString errorCode() const { return object().value("error_code").toString(); }
    // Returns the first match, ignoring case; an absent header and an empty one look the same.
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
        return {};
    }
};

// Headers of one request to the backend.
struct RequestHeaders {
    QByteArray bearer;
    QByteArray prefer;
    // When false, no apikey header is sent at all, whatever apiKeyValue holds.
    bool apiKey = true;
    QByteArray apiKeyValue;  // empty: the server's anon key
    // Sent only with a non-empty body.
    QByteArray contentType = "application/json";
};

// Starts the local backend in-process on a system-chosen port with a fresh
// data folder and a clock the test moves by hand.
class LocalBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT only leaves this function, so a subclass that continues after it has to
        // check HasFatalFailure.
        ASSERT_TRUE(dir.isValid());
        localbackend::LocalBackendServer::Options options;
        options.dataDir = dataPath();
        options.passwordIterations = 1000;  // keeps the suite quick; production uses the default
        // Reads the member on each call, so assigning to now takes effect without a restart.
        options.clock = [this] { return now; };
        // Comes after the defaults, so an override wins over them, and before the server is built
        // from the options.
        configure(options);
        server = std::make_unique<localbackend::LocalBackendServer>(options);
        QObject::connect(server.get(), &localbackend::LocalBackendServer::linkIssued,
                         [this](const QString &link, const QString &type, const QString &email) {
                             links.append({link, type, email});
                         });
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
    }

    // Lets a test change the options before the server starts.
    virtual void configure(localbackend::LocalBackendServer::Options &) {}

    QString dataPath() const { return dir.path() + "/data"; }

    // A codec with the server's own signing secret, for building tokens the
    // server would not issue (expired ones, for example).
    localbackend::JwtCodec serverCodec() const { return localbackend::JwtCodec(serverSecret()); }
    // Needs a started server, as the file is read from its data folder. It holds base64 text,
    // which is trimmed and decoded to the raw key.
    QByteArray serverSecret() const {
        QFile f(QDir(dataPath()).filePath(localbackend::LocalBackendServer::secretFileName));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QByteArray::fromBase64(f.readAll().trimmed());
    }

    using Headers = RequestHeaders;

    BackendReply call(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                      const Headers &h = {}) {
        QNetworkRequest request(QUrl(server->url() + pathAndQuery));
        // Without this Qt may follow a redirect itself, and the test would see the target's answer
        // instead of the redirect.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (h.apiKey) request.setRawHeader("apikey", h.apiKeyValue.isEmpty() ? server->anonKey().toLatin1() : h.apiKeyValue);
        if (!h.bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + h.bearer);
        if (!h.prefer.isEmpty()) request.setRawHeader("Prefer", h.prefer);
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, h.contentType);
        QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
        // ASSERT needs a void function, so a time-out is recorded as a failure here and the call
        // still returns, normally with status 0.
        EXPECT_TRUE(spinUntil([reply] { return reply->isFinished(); }, 20000));
        BackendReply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return out;
    }

    BackendReply post(const QString &path, const QJsonObject &body, const Headers &h = {}) {
        return call("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), h);
    }

    // Shares its default password with signIn, so a user made without one can sign in without one.
    BackendReply signUp(const QString &email, const QString &password = "secret-1") {
        return post("/auth/v1/signup", {{"email", email}, {"password", password}});
    }

    BackendReply signIn(const QString &email, const QString &password = "secret-1") {
        return post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    }

    // Signs a new user up and in; the session object.
    QJsonObject newSession(const QString &email, const QString &password = "secret-1") {
        EXPECT_EQ(signUp(email, password).status, 200);
        const BackendReply r = signIn(email, password);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.object();
    }

    // A session without a token gives an empty value, and call then sends no Authorization header
    // at all.
    static QByteArray accessOf(const QJsonObject &session) { return session.value("access_token").toString().toLatin1(); }
    static QString userIdOf(const QJsonObject &session) {
        return session.value("user").toObject().value("id").toString();
    }

    static QString tokenHashOf(const QString &link) {
        return QUrlQuery(QUrl(link)).queryItemValue("token_hash");
    }

    struct Link {
        QString link, type, email;
    };

    // Members are destroyed in reverse order, so the server goes before the clock value it reads
    // and the folder it writes to.
    QTemporaryDir dir;
    // Takes the real time once per test and then stands still until the test moves it.
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::unique_ptr<localbackend::LocalBackendServer> server;
    QNetworkAccessManager nam;
    QList<Link> links;
};

} // namespace corvanell::test
