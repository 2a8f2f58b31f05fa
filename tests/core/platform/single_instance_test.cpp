#include "core/platform/deep_link_source.h"
#include "core/platform/single_instance.h"

#include "support/async.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace corvanell;

namespace {
QString uniqueName() { return QStringLiteral("corvanell-test-") + QUuid::createUuid().toString(QUuid::Id128); }
} // namespace

TEST(SingleInstance, SecondProcessHandsItsLinkToTheFirst) {
    const QString name = uniqueName();
    SingleInstance first;
    ASSERT_TRUE(first.claim(name));
    DeepLinkSource source;
    source.follow(first);
    QList<QUrl> received;
    QObject::connect(&source, &DeepLinkSource::linkReceived, [&](const QUrl &u) { received << u; });
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    SingleInstance second;
    EXPECT_FALSE(second.claim(name));
    const QString link = QStringLiteral("corvanell://auth-callback?token_hash=abc%2B1&type=signup");
    EXPECT_EQ(second.forwardAndExit({QStringLiteral("corvanell"), QStringLiteral("--flag"), link,
                                     QStringLiteral("https://example.com/")}),
              0);

    ASSERT_TRUE(test::spinUntil([&] { return received.size() == 1 && activations == 1; }));
    EXPECT_EQ(received.first(), QUrl(link));
    EXPECT_EQ(received.first().toEncoded(), QUrl(link).toEncoded());
}

TEST(SingleInstance, LinksBeforeAnyListenerWaitAndLeftoverSocketIsTakenOver) {
    const QString name = uniqueName();
    {
        SingleInstance first;
        ASSERT_TRUE(first.claim(name));
        SingleInstance second;
        ASSERT_FALSE(second.claim(name));
        ASSERT_TRUE(second.forward({QUrl(QStringLiteral("corvanell://auth-callback?token_hash=x&type=email"))}));
        ASSERT_TRUE(test::spinUntil([&] {
            // Nobody follows yet: the link waits.
            return first.takePendingLinks().size() == 1;
        }));
    }
    // The first instance is gone: the next one claims the name again.
    SingleInstance again;
    EXPECT_TRUE(again.claim(name));
    EXPECT_TRUE(again.isPrimary());
}

TEST(DeepLinkSource, InitialLinkComesFromTheArguments) {
    EXPECT_FALSE(DeepLinkSource::linkFromArguments({QStringLiteral("corvanell")}).has_value());
    EXPECT_FALSE(DeepLinkSource::linkFromArguments({QStringLiteral("corvanell"), QStringLiteral("https://a.b/")})
                     .has_value());
    const auto link = DeepLinkSource::linkFromArguments(
        {QStringLiteral("corvanell"), QStringLiteral("--verbose"),
         QStringLiteral("corvanell://auth-callback?token_hash=t&type=recovery")});
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->host(), QStringLiteral("auth-callback"));
    // Only the program name: the program itself is never taken for a link.
    EXPECT_FALSE(DeepLinkSource::linkFromArguments({QStringLiteral("corvanell://auth-callback")}).has_value());
}
