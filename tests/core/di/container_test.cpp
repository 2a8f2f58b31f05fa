/*
 * Exercises a dependency container whose providers are factories run on first read, with the
 * result shared by later reads. Small test types form chains by reference, so a value or address
 * read at the end of a chain shows which instance it was built on. Global counters and a
 * destruction log record builds and disposals, and slots on the container's invalidated signal
 * record what is dropped and read again in the middle of an invalidation. The cases move from
 * lifetime and keyed families through overrides, disposal, threads and cycles to per-user data,
 * where device-wide factories are restricted in what they may read.
 */
#include "core/di/container.h"
#include "support/async.h"

#include <QThread>
#include <gtest/gtest.h>

namespace container_test {

using namespace corvanell;

namespace {

// Shared by the whole process, so counts carry over between tests unless the fixture resets them.
int g_builds = 0;
int g_disposed = 0;

struct Store {
    explicit Store(int v) : value(v) {}
    int value;
};
// Holds a reference and owns nothing, so the store must be kept alive elsewhere. The tests rely on
// the container doing that for as long as the repo exists.
struct Repo {
    explicit Repo(Store &s) : store(s) {}
    Store &store;
};
struct Screen : QObject {
    explicit Screen(Repo &r) : repo(r) {}
    Repo &repo;
};

// The counter rises before the store is made, so a store's value is its build number: the first is
// 1, a rebuild after invalidation is 2. Tests use this to tell an old instance from a new one.
const Provider<Store> storeProvider{"store", [](Ref &ref) {
    ++g_builds;
    ref.onDispose([] { ++g_disposed; });
    return std::make_unique<Store>(g_builds);
}};
// watch ties this entry to the store: invalidating the store drops this repo too, and the screen
// that watches it in turn.
const Provider<Repo> watchingRepoProvider{"watchingRepo", [](Ref &ref) {
    return std::make_unique<Repo>(ref.watch(storeProvider));
}};
// read takes the same store without following it, so this repo survives the store's invalidation
// and keeps the old instance.
const Provider<Repo> readingRepoProvider{"readingRepo", [](Ref &ref) {
    return std::make_unique<Repo>(ref.read(storeProvider));
}};
const Provider<Screen> screenProvider{"screen", [](Ref &ref) {
    return std::make_unique<Screen>(ref.watch(watchingRepoProvider));
}};
// The value is the length of the id, so "ab" gives 2 and "abcd" gives 4.
const Family<Store, QString> perAgentProvider{"perAgent", [](Ref &, const QString &id) {
    return std::make_unique<Store>(int(id.size()));
}};

// Declared ahead because each factory names the other. Neither body runs until a read, so the
// order in which the two are defined does not matter.
extern const Provider<Store> loopB;
const Provider<Store> loopA{"loopA", [](Ref &ref) { return std::make_unique<Store>(ref.read(loopB).value); }};
const Provider<Store> loopB{"loopB", [](Ref &ref) { return std::make_unique<Store>(ref.read(loopA).value); }};

class ContainerTest : public ::testing::Test {
protected:
    // Runs before each test, so build numbers start again from 1.
    void SetUp() override { g_builds = g_disposed = 0; }
};

TEST_F(ContainerTest, CreatesLazilyOnceAndSharesTheInstance) {
    Container c;
    EXPECT_FALSE(c.exists(storeProvider));
    EXPECT_EQ(g_builds, 0);
    // References are kept so that the addresses can be compared; equal values alone would not
    // prove a shared instance.
    auto &a = c.read(storeProvider);
    auto &b = c.read(storeProvider);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(g_builds, 1);
}

TEST_F(ContainerTest, InvalidateDropsWatchersButReadersKeepTheirInstance) {
    Container c;
    QList<const ProviderBase *> dropped;
    // Told after the entries are gone: a slot that reads again gets a new instance.
    QList<int> reread;
    // Reading the store inside the slot builds number 2 while the invalidation is still being
    // announced. The check on p keeps the slot from doing so again for the two watchers.
    QObject::connect(&c, &Container::invalidated, [&](const ProviderBase *p, const QString &key) {
        EXPECT_TRUE(key.isEmpty());
        dropped << p;
        if (p == &storeProvider) reread << c.read(storeProvider).value;
    });
    auto &screen = c.read(screenProvider);
    auto &reader = c.read(readingRepoProvider);
    EXPECT_EQ(screen.repo.store.value, 1);

    c.invalidate(storeProvider);
    // The order matters here: the invalidated provider comes first, then its direct watcher, then
    // the watcher of that watcher. The screen never names the store, so the drop reaches it
    // through the repo.
    EXPECT_EQ(dropped, (QList<const ProviderBase *>{&storeProvider, &watchingRepoProvider, &screenProvider}));
    EXPECT_EQ(reread, QList<int>{2});
    EXPECT_FALSE(c.exists(watchingRepoProvider));
    EXPECT_FALSE(c.exists(screenProvider));
    // The reader was not rebuilt and its store is still alive and not
    // disposed: the old instance goes only with its last holder.
    EXPECT_TRUE(c.exists(readingRepoProvider));
    EXPECT_EQ(reader.store.value, 1);
    EXPECT_EQ(g_disposed, 0);
    // Dropping the reader releases the last hold on store 1, which raises the count to 1. Store 2
    // is still in the container and is not counted. The reader reference must not be used after
    // this.
    c.invalidate(readingRepoProvider);
    EXPECT_EQ(g_disposed, 1);

    // The next read rebuilds the chain from the store made in the slot.
    EXPECT_EQ(c.read(screenProvider).repo.store.value, 2);
}

TEST_F(ContainerTest, AHeldInstanceIsDisposedWhenItsLastHolderLetsGo) {
    Container c;
    // The shared pointer makes the test a holder in its own right, next to the container.
    std::shared_ptr<Store> held = c.hold(storeProvider);
    c.invalidate(storeProvider);
    EXPECT_EQ(g_disposed, 0);
    // Two stores are alive at this point: number 1 through held and number 2 in the container.
    // Letting go of held therefore disposes exactly one.
    EXPECT_EQ(c.read(storeProvider).value, 2);
    held.reset();
    EXPECT_EQ(g_disposed, 1);
}

// Supplies its own key, built from both ends: {1, 3} becomes "1..3". Ranges that differ in either
// end get different keys.
struct Range {
    int from = 0;
    int to = 0;
    QString familyKey() const { return QStringLiteral("%1..%2").arg(from).arg(to); }
};
struct Unkeyed {
    int a = 0;
};
static_assert(FamilyArgument<QString> && FamilyArgument<int> && FamilyArgument<Range>);
// A type without its own key cannot key a family (it would fall back to a
// printed form that two values can share).
static_assert(!FamilyArgument<Unkeyed> && !FamilyArgument<QVariant> && !FamilyArgument<double>);

// The value is the width, so 1..3 and 2..4 both give 2. Only their addresses tell the two
// instances apart.
const Family<Store, Range> perRangeProvider{"perRange", [](Ref &, const Range &r) {
    return std::make_unique<Store>(r.to - r.from);
}};

TEST_F(ContainerTest, FamilyInvalidationNamesTheArgumentAndKeysOwnTheirTypes) {
    Container c;
    QList<QPair<const ProviderBase *, QString>> dropped;
    QObject::connect(&c, &Container::invalidated,
                     [&](const ProviderBase *p, const QString &key) { dropped.append({p, key}); });
    auto &a = c.read(perRangeProvider, Range{1, 3});
    auto &b = c.read(perRangeProvider, Range{2, 4});
    EXPECT_NE(&a, &b);
    // A fresh Range with equal fields finds the existing entry, so the lookup goes by the key's
    // content and not by the identity of the argument.
    EXPECT_EQ(&a, &c.read(perRangeProvider, Range{1, 3}));
    c.invalidate(perRangeProvider, Range{2, 4});
    // Asserted rather than expected, because first() on an empty list is not valid and the test
    // must stop here.
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.first().first, &perRangeProvider);
    EXPECT_EQ(dropped.first().second, familyKeyOf(Range{2, 4}));
    EXPECT_TRUE(c.exists(perRangeProvider, Range{1, 3}));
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
    // Takes no argument and drops what is left of the family, here the "abcd" entry that the keyed
    // call above left in place.
    c.invalidateFamily(perAgentProvider);
    EXPECT_FALSE(c.exists(perAgentProvider, QStringLiteral("abcd")));
}

TEST_F(ContainerTest, OverrideReplacesTheFactoryBeforeFirstRead) {
    Container c;
    // The replacement does not touch g_builds, so a count of 0 below proves that the original
    // factory never ran, even though the store was reached through another provider.
    c.overrideWith(storeProvider, [](Ref &) { return std::make_unique<Store>(42); });
    EXPECT_EQ(c.read(readingRepoProvider).store.value, 42);
    EXPECT_EQ(g_builds, 0);
    // The store now has a live entry, and replacing its factory at this point is refused.
    EXPECT_THROW(c.overrideWith(storeProvider, [](Ref &) { return std::make_unique<Store>(1); }),
                 std::logic_error);
}

// A QObject service that reads a plain dependency in its destructor.
QStringList g_destroyed;
struct Plain {
    ~Plain() { g_destroyed << QStringLiteral("plain"); }
    int value = 7;
};
struct Service : QObject {
    explicit Service(Plain &p) : plain(p) {}
    // Uses the dependency while being destroyed, so plain must outlive the service. The value goes
    // into the log to show that it was still readable.
    ~Service() override { g_destroyed << QStringLiteral("service %1").arg(plain.value); }
    Plain &plain;
};
const Provider<Plain> plainProvider{"plain", [](Ref &) { return std::make_unique<Plain>(); }};
const Provider<Service> serviceProvider{"service", [](Ref &ref) {
    return std::make_unique<Service>(ref.read(plainProvider));
}};
const Provider<Plain> laterProvider{"later", [](Ref &) { return std::make_unique<Plain>(); }};

TEST_F(ContainerTest, DisposeDestroysNewestFirstAndDependentsBeforeTheirDependencies) {
    g_destroyed.clear();
    {
        Container c;
        c.read(serviceProvider);
        c.read(laterProvider);
        // Reading the service finishes its plain first, then the service, and the later plain
        // comes last. Undoing that order logs the later plain, then "service 7", then the plain
        // that the service used.
        c.dispose();
        // At once, not on a later turn of the loop, newest first.
        EXPECT_EQ(g_destroyed, (QStringList{"plain", "service 7", "plain"}));
    }
    g_destroyed.clear();
    {
        // A service held beyond the container keeps its dependency until it goes.
        Container c;
        // Holding the service also keeps its plain alive, although the test has no pointer to the
        // plain itself. After dispose the log stays empty until held is reset.
        std::shared_ptr<Service> held = c.hold(serviceProvider);
        c.dispose();
        EXPECT_TRUE(g_destroyed.isEmpty());
        held.reset();
        EXPECT_EQ(g_destroyed, (QStringList{"service 7", "plain"}));
    }
}

TEST_F(ContainerTest, ReadAfterDisposeThrows) {
    Container c;
    c.read(storeProvider);
    c.dispose();
    EXPECT_EQ(g_disposed, 1);
    EXPECT_THROW(c.read(storeProvider), ContainerDisposedError);
    // This provider was never built, so the refusal covers new entries as well as ones that
    // existed before dispose. The build count staying at 1 shows that no factory ran.
    EXPECT_THROW(c.hold(readingRepoProvider), ContainerDisposedError);
    EXPECT_EQ(g_builds, 1);
}

TEST_F(ContainerTest, ReadFromAnotherThreadEndsTheProcess) {
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // from a plain fork, which suits a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, and the text is matched against what that process
    // prints to its error stream. Waiting for the thread keeps the child from leaving the block
    // before the read has happened.
    EXPECT_DEATH(
        {
            Container c;
            std::unique_ptr<QThread> other(QThread::create([&] { c.read(storeProvider); }));
            other->start();
            other->wait();
        },
        "read from a thread other than the container's own");
}

TEST_F(ContainerTest, DisposeRunsCallbacksAndACycleIsReported) {
    {
        Container c;
        c.read(storeProvider);
        // loopA reads loopB, which reads loopA while it is still being built. The failed build
        // must leave no entry behind, which the next check confirms.
        EXPECT_THROW(c.read(loopA), ProviderCycleError);
        EXPECT_FALSE(c.exists(loopA));
    }
    // Nothing calls dispose here: the container going out of scope runs the callback of the one
    // store that was built.
    EXPECT_EQ(g_disposed, 1);
}

} // namespace

namespace {

// One user's data, and what may or may not be built on it.
const Provider<Store> userStoreProvider{"userStore", perUser, [](Ref &) { return std::make_unique<Store>(7); }};
const Family<Store, QString> userFamilyProvider{"userFamily", perUser, [](Ref &, const QString &id) {
    return std::make_unique<Store>(int(id.size()));
}};
// A plain read of per-user data from a device-wide factory is refused, since this entry would
// outlive a user switch and keep the old user's store.
const Provider<Repo> deviceReadingUserProvider{"deviceReadingUser", [](Ref &ref) {
    return std::make_unique<Repo>(ref.read(userStoreProvider));
}};
// Goes through the container instead of ref, to show that the refusal also covers this route.
const Provider<Repo> deviceHoldingUserProvider{"deviceHoldingUser", [](Ref &ref) {
    return std::make_unique<Repo>(*ref.container().hold(userStoreProvider));
}};
// Allowed, because the watch drops this entry together with the user's store.
const Provider<Repo> deviceWatchingUserProvider{"deviceWatchingUser", [](Ref &ref) {
    return std::make_unique<Repo>(ref.watch(userStoreProvider));
}};
// Allowed, because both entries are per-user and leave in the same scope invalidation.
const Provider<Repo> userReadingUserProvider{"userReadingUser", perUser, [](Ref &ref) {
    return std::make_unique<Repo>(ref.read(userStoreProvider));
}};
const Provider<Repo> deviceReadingDeviceProvider{"deviceReadingDevice", [](Ref &ref) {
    // Watching per-user data is fine; reading device data is too.
    ref.watch(userFamilyProvider, QStringLiteral("a"));
    return std::make_unique<Repo>(ref.read(storeProvider));
}};
// A watch just before must not excuse the read after it.
const Provider<Repo> watchThenReadUserProvider{"watchThenReadUser", [](Ref &ref) {
    // The watch is on a different provider from the one read next, so it gives no permission for
    // that read.
    ref.watch(storeProvider);
    return std::make_unique<Repo>(ref.read(userStoreProvider));
}};

} // namespace

TEST_F(ContainerTest, ADeviceProviderCannotReadPerUserDataItDoesNotWatch) {
    struct Case {
        const Provider<Repo> *provider;
        bool refused;
    };
    const Case cases[] = {
        {&deviceReadingUserProvider, true},  {&deviceHoldingUserProvider, true},
        {&watchThenReadUserProvider, true},  {&deviceWatchingUserProvider, false},
        {&userReadingUserProvider, false},   {&deviceReadingDeviceProvider, false},
    };
    for (const Case &c : cases) {
        // A new container for each case, so that an entry built by an earlier case cannot satisfy
        // a read without its factory running.
        Container container;
        if (c.refused) {
            EXPECT_THROW(container.read(*c.provider), UserScopeError) << c.provider->name();
            EXPECT_FALSE(container.exists(*c.provider)) << c.provider->name();
        } else {
            EXPECT_NO_THROW(container.read(*c.provider)) << c.provider->name();
        }
    }
    // Outside any factory, anyone may read per-user data (it reads the current instance).
    Container container;
    EXPECT_EQ(container.read(userStoreProvider).value, 7);
}

TEST_F(ContainerTest, InvalidatingTheUserScopeDropsPerUserEntriesAndTheirWatchersOnly) {
    Container c;
    // Held for the whole test so that the old store stays allocated. A rebuilt one then cannot
    // land on the same address and make the last comparison misleading.
    auto user = c.hold(userStoreProvider);
    c.read(userFamilyProvider, QStringLiteral("one"));
    c.read(userFamilyProvider, QStringLiteral("three"));
    auto watcher = c.hold(deviceWatchingUserProvider);
    auto device = c.hold(storeProvider);
    QStringList told;
    QObject::connect(&c, &Container::invalidated, [&](const ProviderBase *p, const QString &key) {
        told << QString::fromUtf8(p->name()) + u':' + key;
    });

    // The returned list names the per-user entries, while the signal also reports the device-wide
    // watcher dropped along with them. Both lists are sorted because the order of the drops is not
    // what is being checked.
    QStringList dropped = c.invalidateUserScope();
    dropped.sort();
    EXPECT_EQ(dropped, (QStringList{QStringLiteral("userFamily(one)"), QStringLiteral("userFamily(three)"),
                                    QStringLiteral("userStore")}));
    told.sort();
    EXPECT_EQ(told, (QStringList{QStringLiteral("deviceWatchingUser:"), QStringLiteral("userFamily:one"),
                                 QStringLiteral("userFamily:three"), QStringLiteral("userStore:")}));
    EXPECT_FALSE(c.exists(userStoreProvider));
    // The watcher instance is still alive through the test's own pointer; exists tells of the
    // container's entry, not of the object.
    EXPECT_FALSE(c.exists(deviceWatchingUserProvider));
    EXPECT_TRUE(c.exists(storeProvider));
    EXPECT_EQ(c.hold(storeProvider), device);
    EXPECT_NE(c.hold(userStoreProvider), user);
}

TEST_F(ContainerTest, AfterAUserSwitchWhatASlotRebuildsReadsTheNewUsersEntries) {
    // Pairs of per-user entries, each B built on its A (half read, half held
    // outside the dependency record, as notifiers that keep a shared_ptr do).
    // A slot rebuilds every B at each `invalidated`, as the screens do: none
    // may be built on an A of the previous user that is still in place.
    struct Pair {
        std::unique_ptr<Provider<Store>> a;
        std::unique_ptr<Provider<Repo>> b;
        // Owns the bytes behind the names passed to the providers as raw pointers, so those
        // pointers stay valid while the container is in use.
        QByteArray aName, bName;
    };
    std::vector<Pair> pairs(16);
    for (size_t i = 0; i < pairs.size(); ++i) {
        Pair &p = pairs[i];
        p.aName = "userA" + QByteArray::number(qulonglong(i));
        p.bName = "userB" + QByteArray::number(qulonglong(i));
        p.a = std::make_unique<Provider<Store>>(p.aName.constData(), perUser,
                                                [](Ref &) { return std::make_unique<Store>(++g_builds); });
        // Points at the provider on the heap, so the lambda's copy stays valid even if the Pair
        // itself were moved.
        const Provider<Store> *a = p.a.get();
        p.b = std::make_unique<Provider<Repo>>(p.bName.constData(), perUser, [a, i](Ref &ref) {
            // Odd pairs take the hold route and even pairs the read route: pair 0 reads its A,
            // pair 1 holds it.
            if (i % 2) {
                auto held = ref.container().hold(*a);
                // The callback does nothing when run; it exists for its capture, which keeps A
                // alive as long as the callback is stored. Repo has only a reference, so without
                // this nothing on B's side would own the store.
                ref.onDispose([held] {});
                return std::make_unique<Repo>(*held);
            }
            return std::make_unique<Repo>(ref.read(*a));
        });
    }
    // Declared after the pairs so that it is destroyed before the providers it refers to.
    Container c;
    std::vector<std::shared_ptr<Repo>> held(pairs.size());
    const auto holdAll = [&] {
        for (size_t i = 0; i < pairs.size(); ++i) held[i] = c.hold(*pairs[i].b);
    };
    // Builds the first generation before the slot is connected, so the invalidation has 32 entries
    // to drop: one A and one B for each of 16 pairs.
    holdAll();
    QObject::connect(&c, &Container::invalidated, holdAll);

    const QStringList dropped = c.invalidateUserScope();
    // Counts just the old generation. Entries that the slot builds again during the call must not
    // be dropped or listed a second time.
    EXPECT_EQ(dropped.size(), 2 * qsizetype(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Compares addresses: if a B had been rebuilt on the previous user's A, its store would
        // differ from the one the container now returns.
        EXPECT_EQ(&held[i]->store, &c.read(*pairs[i].a)) << pairs[i].bName.constData();
        // The B held since the last signal must also be the container's current one, so nothing
        // was dropped after the slot had rebuilt it.
        EXPECT_EQ(held[i], c.hold(*pairs[i].b)) << pairs[i].bName.constData();
    }
}

} // namespace container_test
