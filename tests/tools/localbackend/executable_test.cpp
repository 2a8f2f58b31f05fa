/*
 * Launches the built backend program as a child process and checks what it prints, what it serves
 * and what it leaves on disk. A helper starts it and parses the address and key out of its first
 * two output lines, and the test uses both for a token check and an HTTP request. The first
 * process must be stopped before the second starts on the same folder, because the point of the
 * second launch is to compare its key with the first one's.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/async.h"

namespace corvanell::test::executable_test {
namespace {

struct Started {
    QString url;
    QString anonKey;
};

// Runs the real executable and reads its two first lines.
Started startBackend(QProcess &process, const QString &dataDir) {
    process.setProgram(QStringLiteral(CORVANELL_LOCALBACKEND_EXE));
    process.setArguments({"--port", "0", "--data", dataDir});
    process.start();
    EXPECT_TRUE(process.waitForStarted());
    QStringList lines;
    // Ends at two lines, when the process is no longer running, or after 10 seconds without new
    // output; the size check below then reports stderr.
    while (lines.size() < 2 && process.state() == QProcess::Running) {
        if (!process.canReadLine() && !process.waitForReadyRead(10000)) break;
        while (lines.size() < 2 && process.canReadLine()) lines << QString::fromUtf8(process.readLine()).chopped(1);
    }
    EXPECT_EQ(lines.size(), 2) << process.readAllStandardError().toStdString();
    Started s;
    // The first port digit must be 1 to 9, so echoing the requested port 0 would fail: the line
    // has to carry the port really bound.
    const QRegularExpression urlLine("^url=(http://127\\.0\\.0\\.1:[1-9][0-9]*)$");
    const QRegularExpression keyLine("^anon_key=([A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+)$");
    // value() gives an empty string for a missing line, so short output fails the match instead of
    // indexing past the list.
    const auto u = urlLine.match(lines.value(0));
    const auto k = keyLine.match(lines.value(1));
    EXPECT_TRUE(u.hasMatch()) << lines.value(0).toStdString();
    EXPECT_TRUE(k.hasMatch()) << lines.value(1).toStdString();
    s.url = u.captured(1);
    s.anonKey = k.captured(1);
    return s;
}

void stop(QProcess &process) {
    process.terminate();
    // Waiting matters as much as terminating: the data folder is reused or removed straight
    // afterwards.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

TEST(LocalBackendExecutable, PrintsItsAddressAndKeyThenServes) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    QProcess process;
    const Started s = startBackend(process, data);
    ASSERT_FALSE(s.url.isEmpty());

    // A JWT is header, claims and signature joined by dots, each in base64url, so part 1 holds the
    // claims.
    const QByteArray claims = QByteArray::fromBase64(s.anonKey.split('.')[1].toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(QJsonDocument::fromJson(claims).object().value("role").toString(), "anon");

    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(s.url + "/health")));
    ASSERT_TRUE(spinUntil([reply] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("status").toString(), "ok");
    reply->deleteLater();
    stop(process);

    // The signing secret is kept for the owner only, and a restart on the
    // same folder gives the same key.
    const QFile::Permissions perms = QFile::permissions(QDir(data).filePath("jwt_secret"));
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    QProcess again;
    EXPECT_EQ(startBackend(again, data).anonKey, s.anonKey);
    stop(again);
}

} // namespace
} // namespace corvanell::test::executable_test
