/*
 * Loads a small QML scene into an engine placed under the network policy and points its requests
 * at a real TCP listener on the loopback address. Two kinds of evidence are combined:
 * refusedViewFetches() names the refused addresses, and the listener's counter shows whether a
 * connection arrived. That record is read without naming an engine, so the test takes a snapshot
 * first and compares just the entries added after it.
 */
#include "app/view_network_policy.h"

#include "support/async.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace view_network_policy_test {

using namespace corvanell;

namespace {

QString pngDataUrl() {
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// An engine under the policy sends nothing anywhere: a remote picture, an
// <img> in styled text and a request from script all fail before a
// connection is made, and each is on record; pictures from data: addresses
// still show.
TEST(ViewNetworkPolicy, ViewsFetchNothingFromTheNetwork) {
    QTcpServer listener;
    // No port is given, so the system picks a free one; serverPort() has a usable value only after
    // this call succeeds.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    const QStringList before = refusedViewFetches();

    QQmlEngine engine;
    // Has to come before the component is created, because creation is what starts the picture
    // loads and the script request.
    refuseViewNetworkAccess(engine);
    QQmlComponent component(&engine);
    component.setData(QStringLiteral(R"(
import QtQuick
Item {
    property string base
    property string local
    property int xhrStatus: -1
    property alias remoteStatus: remote.status
    property alias localStatus: shown.status
    Image { id: remote; source: base + "/leak/image?d=USER-SECRET-42" }
    Image { id: shown; source: local }
    Text { text: '<img src="' + base + '/leak/text">'; textFormat: Text.StyledText }
    Component.onCompleted: {
        const xhr = new XMLHttpRequest()
        xhr.onreadystatechange = function() { if (xhr.readyState === XMLHttpRequest.DONE) xhrStatus = xhr.status }
        xhr.open("GET", base + "/leak/xhr")
        xhr.send()
    }
}
)")
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/test/policy.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("base"), base}, {QStringLiteral("local"), pngDataUrl()}}));
    ASSERT_TRUE(root) << component.errorString().toStdString();

    const auto refusedNow = [&] { return refusedViewFetches().mid(before.size()); };
    // The failures arrive through the event loop. xhrStatus starts at -1, so 0 proves the request
    // reached DONE without an HTTP response, rather than not having run yet.
    EXPECT_TRUE(test::spinUntil([&] {
        return root->property("remoteStatus").toInt() == 3 /* Image.Error */ &&
               root->property("xhrStatus").toInt() == 0 && refusedNow().size() == 3;
    })) << refusedNow().join(u' ').toStdString();
    EXPECT_TRUE(test::spinUntil([&] { return root->property("localStatus").toInt() == 1; /* Image.Ready */ }));
    QStringList refused = refusedNow();
    // The three refusals may be recorded in any order; the expected list is already alphabetical
    // (image, text, xhr).
    refused.sort();
    const QStringList expected{base + QStringLiteral("/leak/image?d=USER-SECRET-42"),
                               base + QStringLiteral("/leak/text"), base + QStringLiteral("/leak/xhr")};
    EXPECT_EQ(refused.join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_EQ(connections, 0);
}

} // namespace view_network_policy_test
