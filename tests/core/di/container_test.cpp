#include "core/di/container.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace corvanell;

namespace {

int g_builds = 0;
int g_disposed = 0;

struct Store {
    explicit Store(int v) : value(v) {}
    int value;
};
struct Repo {
    explicit Repo(Store &s) : store(s) {}
    Store &store;
};
struct Screen : QObject {
    explicit Screen(Repo &r) : repo(r) {}
    Repo &repo;
};

const Provider<Store> storeProvider{"store", [](Ref &ref) {
    ++g_builds;
    ref.onDispose([] { ++g_disposed; });
    return std::make_unique<Store>(g_builds);
}};
const Provider<Repo> watchingRepoProvider{"watchingRepo", [](Ref &ref) {
    return std::make_unique<Repo>(ref.watch(storeProvider));
}};
const Provider<Repo> readingRepoProvider{"readingRepo", [](Ref &ref) {
    return std::make_unique<Repo>(ref.read(storeProvider));
}};
const Provider<Screen> screenProvider{"screen", [](Ref &ref) {
    return std::make_unique<Screen>(ref.watch(watchingRepoProvider));
}};
const Family<Store, QString> perAgentProvider{"perAgent", [](Ref &, const QString &id) {
    return std::make_unique<Store>(int(id.size()));
}};

extern const Provider<Store> loopB;
const Provider<Store> loopA{"loopA", [](Ref &ref) { return std::make_unique<Store>(ref.read(loopB).value); }};
const Provider<Store> loopB{"loopB", [](Ref &ref) { return std::make_unique<Store>(ref.read(loopA).value); }};

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override { g_builds = g_disposed = 0; }
};

TEST_F(ContainerTest, CreatesLazilyOnceAndSharesTheInstance) {
    Container c;
    EXPECT_FALSE(c.exists(storeProvider));
    EXPECT_EQ(g_builds, 0);
    auto &a = c.read(storeProvider);
    auto &b = c.read(storeProvider);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(g_builds, 1);
}

TEST_F(ContainerTest, InvalidateDropsWatchersButReadersKeepTheirInstance) {
    Container c;
    QStringList dropped;
    QObject::connect(&c, &Container::invalidated, [&](const QString &n) { dropped << n; });
    auto &screen = c.read(screenProvider);
    auto &reader = c.read(readingRepoProvider);
    EXPECT_EQ(screen.repo.store.value, 1);

    c.invalidate(storeProvider);
    EXPECT_EQ(dropped, (QStringList{"store", "watchingRepo", "screen"}));
    EXPECT_EQ(g_disposed, 1);
    EXPECT_FALSE(c.exists(watchingRepoProvider));
    EXPECT_FALSE(c.exists(screenProvider));
    // The reader was not rebuilt and its store is still alive (old instance).
    EXPECT_TRUE(c.exists(readingRepoProvider));
    EXPECT_EQ(reader.store.value, 1);

    // The next read rebuilds the chain from a new store.
    EXPECT_EQ(c.read(screenProvider).repo.store.value, 2);
    test::drainEvents();
}

TEST_F(ContainerTest, FamiliesAreKeyedByArgument) {
    Container c;
    auto &a = c.read(perAgentProvider, QStringLiteral("ab"));
    auto &b = c.read(perAgentProvider, QStringLiteral("abcd"));
    EXPECT_NE(&a, &b);
    EXPECT_EQ(&a, &c.read(perAgentProvider, QStringLiteral("ab")));
    c.invalidate(perAgentProvider, QStringLiteral("ab"));
    EXPECT_FALSE(c.exists(perAgentProvider, QStringLiteral("ab")));
    EXPECT_TRUE(c.exists(perAgentProvider, QStringLiteral("abcd")));
    c.invalidateFamily(perAgentProvider);
    EXPECT_FALSE(c.exists(perAgentProvider, QStringLiteral("abcd")));
}

TEST_F(ContainerTest, OverrideReplacesTheFactoryBeforeFirstRead) {
    Container c;
    c.overrideWith(storeProvider, [](Ref &) { return std::make_unique<Store>(42); });
    EXPECT_EQ(c.read(readingRepoProvider).store.value, 42);
    EXPECT_EQ(g_builds, 0);
    EXPECT_THROW(c.overrideWith(storeProvider, [](Ref &) { return std::make_unique<Store>(1); }),
                 std::logic_error);
}

TEST_F(ContainerTest, DisposeRunsCallbacksAndACycleIsReported) {
    {
        Container c;
        c.read(storeProvider);
        EXPECT_THROW(c.read(loopA), ProviderCycleError);
        EXPECT_FALSE(c.exists(loopA));
    }
    EXPECT_EQ(g_disposed, 1);
}

} // namespace
