// The search across all chats: its wait after the last keystroke, dropped
// stale answers, one agent look-up per session, failures, and what the screen
// model makes of the state. Over a real chat database and preferences store.
#include "core/di/container.h"
#include "core/storage/chat_database.h"
#include "core/storage/json_store.h"
#include "core/storage/local_storage_service.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/chat/search/chat_search_model.h"
#include "features/chat/search/chat_search_notifier.h"
#include "features/chat/repositories/chat_repository.h"
#include "features/chat/search/chat_search_text.h"
#include "support/async.h"
#include "support/temp_home.h"
#include "support/timer_clock.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace chat_search_test {

using namespace corvanell;
using namespace corvanell::test;
using namespace std::chrono_literals;

namespace {

// The stored repository, with a count of what the search asked, and two
// levers for the timing of answers: hold the next search's answer until
// released, or fail it.
class ObservedSource final : public ChatRepository {
public:
    explicit ObservedSource(std::unique_ptr<ChatRepository> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<ChatSession> getOrCreateSession(QString agentId) override {
        ChatSession s = co_await m_inner->getOrCreateSession(agentId);
        co_return s;
    }
    QCoro::Task<QList<Message>> getMessages(QString sessionId) override {
        QList<Message> m = co_await m_inner->getMessages(sessionId);
        co_return m;
    }
    QCoro::Task<> addMessage(QString sessionId, Message message) override {
        co_await m_inner->addMessage(sessionId, message);
    }

    QCoro::Task<QList<ChatSearchHit>> searchMessages(QString query) override {
        // Logged before anything can suspend, so the list shows the searches in the order they
        // started, including held and failing ones.
        queries << query;
        // Both levers are taken before the first suspension. Each therefore acts on exactly one
        // search, and a newer search that starts while this one is held runs freely unless it was
        // given a gate of its own.
        const std::shared_ptr<QPromise<void>> gate = std::exchange(m_next, nullptr);
        const std::optional<QString> failure = std::exchange(m_failNext, std::nullopt);
        if (gate) {
            QFutureWatcher<void> watcher;
            watcher.setFuture(gate->future());
            // A gate opened beforehand needs no wait. Otherwise the watcher's signal arrives
            // through the event loop, so opening a gate does not complete the search by itself:
            // the test has to spin events afterwards.
            if (!gate->future().isFinished()) {
                auto opened = qCoro(&watcher, &QFutureWatcherBase::finished);
                co_await std::move(opened);
            }
        }
        // Thrown after the gate, so a search can be both held and failed. A failing one never
        // reaches the inner repository and is not counted in answered.
        if (failure) throw std::runtime_error(failure->toStdString());
        QList<ChatSearchHit> hits = co_await m_inner->searchMessages(query);
        ++answered;
        co_return hits;
    }
    QCoro::Task<std::optional<QString>> agentIdForSession(QString sessionId) override {
        // Repeated look-ups stay in the list, which is how a test can tell that a session was
        // asked for only once.
        lookups << sessionId;
        std::optional<QString> id = co_await m_inner->agentIdForSession(sessionId);
        co_return id;
    }

    // The next search waits until `open` is called with the returned gate.
    QPromise<void> *holdNextSearch() {
        // Calling this again before a search has started replaces the waiting gate. To hold two
        // searches, start the first one in between.
        m_next = std::make_shared<QPromise<void>>();
        m_next->start();
        // The search moves m_next out when it starts. This second owner keeps the returned raw
        // pointer valid for as long as the source lives.
        m_gates.push_back(m_next);
        return m_next.get();
    }
    static void open(QPromise<void> *gate) { gate->finish(); }
    void failNextSearch(const QString &message) { m_failNext = message; }

    QStringList queries;
    QStringList lookups;
    // Counts answers handed back by the source, whether or not the notifier publishes them.
    // Compared with the fixture's finished count, it reveals dropped answers.
    int answered = 0;

private:
    std::unique_ptr<ChatRepository> m_inner;
    std::vector<std::shared_ptr<QPromise<void>>> m_gates;
    std::shared_ptr<QPromise<void>> m_next;
    std::optional<QString> m_failNext;
};

Message message(const QString &id, const QString &content, MessageRole role, const QDateTime &at) {
    Message m;
    m.id = id;
    m.content = content;
    m.role = role;
    m.timestamp = at;
    return m;
}

class ChatSearchTest : public TempHomeTest {
protected:
    void SetUp() override {
        // The container owns the clock and the fixture keeps a plain pointer to drive it. The
        // callback runs when the provider is read, not here.
        container.overrideWith(clockProvider, [this](Ref &) -> std::unique_ptr<Clock> {
            auto c = std::make_unique<TimerClock>(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
            clock = c.get();
            return c;
        });
        // The real repository sits inside the observer, so hits come from the stored messages.
        // Until the repository provider is first read, source stays null.
        container.overrideWith(chatRepositoryProvider, [this](Ref &ref) -> std::unique_ptr<ChatRepository> {
            auto s = std::make_unique<ObservedSource>(std::make_unique<MockChatRepository>(
                ref.read(jsonStoreProvider), ref.read(chatDatabaseProvider), ref.read(clockProvider)));
            source = s.get();
            return s;
        });
        await(container.read(localStorageProvider).initialize());
        await(container.read(chatDatabaseProvider).open());
        // Read only for its effect: it makes sure clock is set, because add() and the tests use
        // the pointer directly.
        container.read(clockProvider);
    }
    void TearDown() override { container.dispose(); }

    ChatSearchNotifier &search() { return container.read(chatSearchProvider); }
    ChatDatabase &database() { return container.read(chatDatabaseProvider); }

    // The agent's stored session, as the chat makes it; its id.
    QString sessionOf(const QString &agentId) {
        return await(container.read(chatRepositoryProvider).getOrCreateSession(agentId)).id;
    }
    // Writes straight to the database, past the repository, so the session need not exist. The age
    // is counted back from the manual clock: with the default 10 and the clock at 12:00 the
    // message dates from 11:50, and these ages decide the order of the results.
    void add(const QString &session, const QString &id, const QString &content, int minutesAgo = 10,
             MessageRole role = MessageRole::user) {
        await(database().appendMessage(session, message(id, content, role, clock->now().addSecs(-60 * minutesAgo))));
    }
    // Waits until `n` searches have published (or failed).
    void waitForFinished(int n) {
        ASSERT_TRUE(spinUntil([&] { return finished >= n; }));
    }
    // Call it once, before the first search: an earlier finish would be missed, and a second
    // connection would count each one twice.
    void follow() {
        QObject::connect(&search(), &ChatSearchNotifier::searchFinished, [this] { ++finished; });
    }
    QStringList resultIds() const {
        QStringList out;
        for (const auto &r : container.read(chatSearchProvider).state().results) out << r.hit.message.id;
        return out;
    }

    // Mutable so that the const resultIds() can read providers from it.
    mutable Container container;
    TimerClock *clock = nullptr;
    ObservedSource *source = nullptr;
    int finished = 0;
};

} // namespace

TEST_F(ChatSearchTest, OneSearchRunsTwoHundredMillisecondsAfterTheLastKeystroke) {
    add("s", "m1", "a needle in the hay");
    follow();
    // Keystrokes fall at 0, 100 and 200 ms. Each restarts the wait, otherwise the first would have
    // fired a search for "n" at 200 ms.
    for (const QString &typed : {QString("n"), QString("ne"), QString("nee")}) {
        search().updateQuery(typed);
        clock->advance(100ms);
    }
    // Loading is already set during the wait, 100 ms after the last keystroke, although no search
    // has started.
    EXPECT_TRUE(search().state().loading);
    EXPECT_EQ(search().state().query, "nee");
    // This makes 199 ms since "nee", and the next step the full 200.
    clock->advance(99ms);
    EXPECT_EQ(search().searchesStarted(), 0u);
    clock->advance(1ms);
    EXPECT_EQ(search().searchesStarted(), 1u);
    EXPECT_EQ(source->queries, QStringList{"nee"});
    waitForFinished(1);
    EXPECT_FALSE(search().state().loading);
    EXPECT_EQ(resultIds(), QStringList{"m1"});
    // The timers of the two overtaken keystrokes are gone too, not just ignored when they fire.
    EXPECT_EQ(clock->pending(), 0);
}

TEST(ChatSearchRealClockTest, TheSearchWaitsForTheRealTimer) {
    // Declared before the container so that the directory outlives the stores opened in it.
    TempHome home;
    // Nothing is overridden here, so the pause runs on real time and the test can only spin until
    // the finish signal.
    Container container;
    await(container.read(localStorageProvider).initialize());
    auto &db = container.read(chatDatabaseProvider);
    await(db.open());
    await(db.appendMessage("s", message("m1", "a needle", MessageRole::user, QDateTime::currentDateTime())));
    auto &search = container.read(chatSearchProvider);
    int finished = 0;
    QObject::connect(&search, &ChatSearchNotifier::searchFinished, [&] { ++finished; });
    search.updateQuery("ne");
    search.updateQuery("nee");
    search.updateQuery("needle");
    EXPECT_EQ(search.searchesStarted(), 0u);  // waiting for the pause
    ASSERT_TRUE(spinUntil([&] { return finished == 1; }));
    EXPECT_EQ(search.searchesStarted(), 1u);
    ASSERT_EQ(search.state().results.size(), 1);
    EXPECT_EQ(search.state().results[0].agent, std::nullopt);  // no stored session
    container.dispose();
}

TEST_F(ChatSearchTest, AnOvertakenSearchPublishesNothing) {
    add("s", "old", "the needle of last week", 60);
    add("s", "hay", "only hay here", 5);
    follow();

    // Holds only the search for "needle"; the one for "hay" finds no gate and answers first.
    QPromise<void> *gate = source->holdNextSearch();
    search().updateQuery("needle");
    clock->advance(200ms);
    EXPECT_EQ(source->queries, QStringList{"needle"});

    // The user types on: the earlier results stay while the next one waits.
    search().updateQuery("hay");
    EXPECT_TRUE(search().state().loading);
    clock->advance(200ms);
    waitForFinished(1);
    EXPECT_EQ(resultIds(), QStringList{"hay"});

    // The first answer arrives late and is dropped.
    ObservedSource::open(gate);
    // The second answer is the late one. Waiting for it and then draining events gives the
    // notifier its chance to publish, without which the checks below would pass too early.
    ASSERT_TRUE(spinUntil([&] { return source->answered == 2; }));
    drainEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(resultIds(), QStringList{"hay"});
    EXPECT_EQ(search().state().query, "hay");
}

TEST_F(ChatSearchTest, AnAnswerThatComesBeforeTheNewerOneIsDroppedToo) {
    add("s", "a", "alpha beta");
    follow();
    QPromise<void> *gate = source->holdNextSearch();
    search().updateQuery("alpha");
    clock->advance(200ms);
    // Set only now, because the search for "alpha" has already taken the first gate. Both searches
    // are held at this point.
    QPromise<void> *second = source->holdNextSearch();
    search().updateQuery("beta");
    clock->advance(200ms);
    ObservedSource::open(gate);  // the older answer first
    ASSERT_TRUE(spinUntil([&] { return source->answered == 1; }));
    drainEvents();
    // Unlike in the test above, nothing newer has been shown yet. The stale answer must neither
    // appear nor end the loading state the newer search still needs.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(search().state().loading);
    ObservedSource::open(second);
    waitForFinished(1);
    EXPECT_FALSE(search().state().loading);
    EXPECT_EQ(source->queries, (QStringList{"alpha", "beta"}));
}

TEST_F(ChatSearchTest, ABlankQueryClearsAtOnceAndCancelsTheWait) {
    add("s", "m", "needle");
    follow();
    search().updateQuery("needle");
    clock->advance(200ms);
    waitForFinished(1);
    ASSERT_EQ(resultIds(), QStringList{"m"});

    // This starts a wait that the blank query right after it has to cancel.
    search().updateQuery("nee");
    search().updateQuery("   ");
    const ChatSearchState &s = search().state();
    // The query is kept as typed, spaces included; only the results and the loading flag are
    // reset.
    EXPECT_EQ(s.query, "   ");
    EXPECT_FALSE(s.loading);
    EXPECT_TRUE(s.results.isEmpty());
    // Well past the 200 ms wait. The count stays at 1, from the first search alone.
    clock->advance(1s);
    EXPECT_EQ(search().searchesStarted(), 1u);
}

TEST_F(ChatSearchTest, EachSessionsAgentIsLookedUpOnceAndMissingOnesStayUnknown) {
    auto &agents = container.read(agentListProvider);
    const Agent ada = await(agents.createAgent("Ada"));
    const QString sAda = sessionOf(ada.id);
    // A session can exist for an agent that was never in the agent list.
    const QString sGone = sessionOf("removed-agent");
    add(sAda, "a1", "plan the trip", 50);
    add(sAda, "a2", "the plan is ready", 40, MessageRole::agent);
    add(sGone, "g1", "an old plan", 30);
    add(sAda, "a3", "plan B", 20);
    add("s-none", "n1", "plan without a session", 10);
    follow();

    search().updateQuery("plan");
    clock->advance(200ms);
    waitForFinished(1);
    EXPECT_EQ(resultIds(), (QStringList{"n1", "a3", "g1", "a2", "a1"}));
    // Five hits but three look-ups, in the order the sessions first appear among the results,
    // newest message first. The session of a2 and a1 is already known from a3.
    EXPECT_EQ(source->lookups, (QStringList{"s-none", sAda, sGone}));
    const auto &results = search().state().results;
    // Unknown for two different reasons: s-none has no stored session, so no agent id is found,
    // while the session behind results[2] yields an id that matches no agent.
    EXPECT_EQ(results[0].agent, std::nullopt);
    ASSERT_TRUE(results[1].agent.has_value());
    EXPECT_EQ(results[1].agent->name, "Ada");
    EXPECT_EQ(results[2].agent, std::nullopt);
    EXPECT_EQ(results[3].agent->id, ada.id);
}

TEST_F(ChatSearchTest, AtMostTheNewestHundredHits) {
    // Message i is 200 - i minutes old, so m119 is the newest at 81 minutes. The newest hundred
    // run from m119 down to m20, and m0 to m19 fall away.
    for (int i = 0; i < 120; ++i) add("s", QString("m%1").arg(i), "same words", 200 - i);
    follow();
    search().updateQuery("words");
    clock->advance(200ms);
    waitForFinished(1);
    const QStringList ids = resultIds();
    ASSERT_EQ(ids.size(), 100);
    EXPECT_EQ(ids.first(), "m119");
    EXPECT_EQ(ids.last(), "m20");
}

TEST_F(ChatSearchTest, AFailedSearchShowsItsErrorUntilTheNextKeystroke) {
    add("s", "m", "needle");
    follow();
    search().updateQuery("needle");
    clock->advance(200ms);
    waitForFinished(1);
    source->failNextSearch("disk on fire");
    search().updateQuery("needles");
    clock->advance(200ms);
    // A failed search emits searchFinished as well, so it counts as the second finish.
    waitForFinished(2);
    EXPECT_EQ(search().state().error, QString("Search failed: disk on fire"));
    // The hit from the first search is not left standing beside the error.
    EXPECT_TRUE(search().state().results.isEmpty());
    EXPECT_FALSE(search().state().loading);
    search().updateQuery("needle");
    // Cleared by the keystroke itself, before the clock moves and the next search starts.
    EXPECT_EQ(search().state().error, std::nullopt);
}

TEST_F(ChatSearchTest, TheScreenModelShowsBodiesAndCards) {
    auto &agents = container.read(agentListProvider);
    const Agent ada = await(agents.createAgent("Ada"));
    const QString sAda = sessionOf(ada.id);
    add(sAda, "q", "Where is the <b>plan</b>?", 120, MessageRole::user);
    add(sAda, "r", "The PLAN is here, plan ahead.", 60, MessageRole::agent);
    // 26 hours old, which makes it the last row and puts its label into days.
    add("lost", "x", "a lost plan", 26 * 60, MessageRole::agent);
    follow();

    ChatSearchModel model(container);
    model.setHighlightColor(QColor(0, 0, 255));
    EXPECT_EQ(model.body(), "start");
    // The padding must not take part in the match: the stored question has "plan" between tags,
    // with no spaces around it.
    model.updateQuery(" plan ");
    EXPECT_EQ(model.body(), "loading");
    clock->advance(200ms);
    waitForFinished(1);
    ASSERT_EQ(model.body(), "results");
    const QList<QVariantMap> rows = model.results()->rows();
    ASSERT_EQ(rows.size(), 3);
    const QVariantMap reply = rows[0];
    EXPECT_EQ(reply["title"].toString(), "With Ada");
    EXPECT_EQ(reply["speaker"].toString(), "Ada:");
    EXPECT_EQ(reply["time"].toString(), "1h ago");
    // Marks keep the message's own case, and both occurrences are marked in the colour set above.
    EXPECT_EQ(reply["snippet"].toString(),
              "The <b><font color=\"#0000ff\">PLAN</font></b> is here, <b><font color=\"#0000ff\">plan</font></b> ahead.");
    EXPECT_TRUE(reply["canOpen"].toBool());
    EXPECT_EQ(reply["agentId"].toString(), ada.id);
    const QVariantMap question = rows[1];
    EXPECT_EQ(question["speaker"].toString(), "You:");
    // Message text is escaped before the marks are added, so markup typed by a user shows as plain
    // characters instead of styling the card.
    EXPECT_TRUE(question["snippet"].toString().startsWith("Where is the &lt;b&gt;"));
    const QVariantMap lost = rows[2];
    // Without an agent the card falls back to neutral texts and cannot be opened, but the hit is
    // still listed.
    EXPECT_EQ(lost["title"].toString(), "Unknown chat");
    EXPECT_EQ(lost["speaker"].toString(), "Agent:");
    EXPECT_EQ(lost["avatarName"].toString(), "?");
    EXPECT_EQ(lost["time"].toString(), "1d ago");
    EXPECT_FALSE(lost["canOpen"].toBool());

    model.updateQuery("nowhere");
    clock->advance(200ms);
    waitForFinished(2);
    EXPECT_EQ(model.body(), "noMatches");
    EXPECT_EQ(model.noMatchesText(), "Nothing matched \"nowhere\".");
    model.updateQuery("  ");
    EXPECT_EQ(model.body(), "start");
}

// A pasted NUL is no character to search for: alone it is a blank query (no
// search, the start body); inside a word it is dropped, and the word is found
// and highlighted.
TEST_F(ChatSearchTest, NulCharactersAreDroppedFromTheQuery) {
    add("s", "m", "a needle here");
    add("s", "other", "hay only");
    follow();
    ChatSearchModel model(container);
    model.setHighlightColor(QColor(0, 0, 255));
    const QString nul(QChar(0));

    model.updateQuery(nul + nul + " ");
    EXPECT_EQ(model.body(), "start");
    EXPECT_FALSE(search().state().loading);
    clock->advance(1s);
    EXPECT_EQ(search().searchesStarted(), 0u);

    model.updateQuery("nee" + nul + "dle");
    clock->advance(200ms);
    waitForFinished(1);
    // The search hands the query on with the NUL still in it. Dropping it is left to the matching
    // and the highlighting, which both have to agree for the snippet below to come out right.
    EXPECT_EQ(source->queries, QStringList{"nee" + nul + "dle"});
    ASSERT_EQ(resultIds(), QStringList{"m"});
    EXPECT_EQ(model.results()->at(0)["snippet"].toString(), "a <b><font color=\"#0000ff\">needle</font></b> here");

    model.updateQuery("zzz" + nul);
    clock->advance(200ms);
    waitForFinished(2);
    EXPECT_EQ(model.noMatchesText(), "Nothing matched \"zzz\".");
}

TEST(ChatSearchTextTest, SnippetWindowAndMarks) {
    const QString text = QString(500, 'a') + "NEEDLE" + QString(494, 'b');
    const HighlightedSnippet cut = highlightedSnippet(text, "needle");
    // The window keeps 80 characters on each side of the match, and an ellipsis with a space marks
    // each cut end.
    EXPECT_EQ(cut.text, "… " + QString(80, 'a') + "NEEDLE" + QString(80, 'b') + " …");
    ASSERT_EQ(cut.marks.size(), 1);
    // Marks index the shortened text, not the original: the match sits at 500 in the message but
    // at 82 here, after the two ellipsis characters and 80 letters.
    EXPECT_EQ(cut.text.mid(cut.marks[0].start, cut.marks[0].length), "NEEDLE");

    struct Case {
        QString text, query, shown;
        QStringList marked;
    };
    // In the second case the marks start at 0, 2 and 9, and the last A stays unmarked because it
    // has no partner. An empty query marks nothing. The two long cases lose 20 characters on one
    // side only, so only that side gets an ellipsis.
    const QList<Case> cases = {
        {"needle at the start", "needle", "needle at the start", {"needle"}},
        {"aaaa and AAA", "aa", "aaaa and AAA", {"aa", "aa", "AA"}},  // left to right, no overlaps
        {"no match here", "needle", "no match here", {}},
        {"anything", "", "anything", {}},
        {QString(100, 'x') + "end", "end", "… " + QString(80, 'x') + "end", {"end"}},
        {"start" + QString(100, 'y'), "start", "start" + QString(80, 'y') + " …", {"start"}},
    };
    for (const auto &c : cases) {
        const HighlightedSnippet s = highlightedSnippet(c.text, c.query);
        EXPECT_EQ(s.text, c.shown) << c.text.toStdString();
        QStringList marked;
        for (const auto &m : s.marks) marked << s.text.mid(m.start, m.length);
        EXPECT_EQ(marked, c.marked) << c.text.toStdString();
    }
    // A cut never splits a character made of two code units.
    const QString emoji = QString::fromUtf8("😀");
    // The match starts at 83, so a plain cut 80 back would land on 3, the second half of the emoji
    // at 2 and 3. The window moves back by one to keep the character whole.
    const QString wide = "cc" + emoji + QString(79, 'c') + "key";
    EXPECT_TRUE(highlightedSnippet(wide, "key").text.startsWith("… " + emoji));
}

TEST(ChatSearchTextTest, RelativeTimes) {
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
    struct Case {
        qint64 secondsAgo;
        QString expected;
    };
    // Values sit at the edges of each unit: 59 seconds is still "just now" and 60 is a minute,
    // 3599 seconds is 59 minutes, and one second short of seven days is "6d ago". A negative age
    // lies in the future and also reads "just now". Eight days back from 14 December gives a plain
    // date.
    const QList<Case> cases = {
        {-300, "just now"},      {0, "just now"},       {59, "just now"},      {60, "1m ago"},
        {59 * 60 + 59, "59m ago"}, {23 * 3600, "23h ago"}, {25 * 3600, "1d ago"}, {6 * 86400 + 86399, "6d ago"},
        {8 * 86400, "2026-12-06"},
    };
    for (const auto &c : cases) EXPECT_EQ(searchRelativeTime(now.addSecs(-c.secondsAgo), now), c.expected) << c.secondsAgo;
}

} // namespace chat_search_test
