/*
 * Checks how the model catalogue is merged, stored and read back. mergeWithCurated is tested alone
 * first, then ModelCatalogueRefresher runs over a real LocalStorageService in a temporary home,
 * with ListedProvider standing in for the network. refreshNow collects the live lists, merges them
 * with the curated models and writes JSON under one storage key, which load parses again. The last
 * test writes that key by hand to fix which damage load tolerates and which makes it give no
 * snapshot.
 */
#include "shared/services/llm/model_catalogue.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace model_catalogue_test {

using namespace corvanell;

namespace {

// A provider whose live list is fixed (or whose listing throws).
class ListedProvider : public LlmProvider {
public:
    ListedProvider(QString id, QList<AvailableModel> models, bool throws = false)
        : m_id(std::move(id)), m_models(std::move(models)), m_throws(throws) {}
    QString id() const override { return m_id; }
    // Empty on purpose: a model of this provider can only turn up in a result through
    // fetchAvailableModels.
    QList<AvailableModel> availableModels() const override { return {}; }
    QCoro::Task<QList<AvailableModel>> fetchAvailableModels() override {
        // Thrown inside a coroutine, so the refresher meets it when it awaits the listing.
        if (m_throws) throw std::runtime_error("listing broke");
        co_return m_models;
    }
    QCoro::Task<LlmResponse> complete(LlmRequest) override { co_return LlmResponse{}; }
    LlmStream chatStream(LlmRequest) override { co_return; }
    bool supportsNativePdf() const override { return false; }

private:
    QString m_id;
    QList<AvailableModel> m_models;
    bool m_throws;
};

// The refresher is built from storage and clock, so both must be declared before it. The clock's
// 250 ms show that the stored date keeps its milliseconds.
struct CatalogueTest : test::TempHomeTest {
    LocalStorageService storage;
    test::ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(9, 30, 15, 250))};
    ModelCatalogueRefresher refresher{storage, clock};
    // Storage has to be initialised before a test body stores or loads anything.
    void SetUp() override { test::await(storage.initialize()); }
    void store(const QString &text) { test::await(storage.setString(ModelCatalogueRefresher::kStorageKey, text)); }
};

} // namespace

TEST(MergeWithCuratedTest, LiveEntriesFirstCuratedFillsTheGaps) {
    EXPECT_EQ(mergeWithCurated({}), curatedModels());
    // The haiku id appears twice to show that the first live entry wins, and its blank name and
    // zero numbers are the gaps to be filled.
    const QList<AvailableModel> live{
        {"claude-haiku-4-5", "", "Anthropic live", 0, 0, 0, "live tagline"},
        {"own-model", "Own", "OpenRouter", 4096, 0, 0, ""},
        {"claude-haiku-4-5", "Second copy", "X", 9, 9, 9, "x"},
    };
    const auto merged = mergeWithCurated(live);
    // Two distinct live ids plus the nine curated models not among them. The curated list has ten,
    // and haiku is already taken by the live entry.
    ASSERT_EQ(merged.size(), 11);
    const AvailableModel &haiku = findModel("claude-haiku-4-5");
    // Only the id and the provider label stay live. Name, context window and costs were blank or
    // zero and come from the curated entry, and so does the tagline, although the live entry had
    // one of its own.
    EXPECT_EQ(merged[0], (AvailableModel{"claude-haiku-4-5", haiku.displayName, "Anthropic live", haiku.contextWindow,
                                         haiku.costPer1kInput, haiku.costPer1kOutput, haiku.tagline}));
    // With no curated entry of the same id there is nothing to fill from, so its zero costs stay
    // zero.
    EXPECT_EQ(merged[1], live[1]);
    EXPECT_EQ(merged[2].id, "claude-sonnet-4-6");  // curated-only entries follow, in curated order
}

TEST_F(CatalogueTest, RefreshStoresTheMergedListAndLoadReadsItBack) {
    // No provider: the curated list, and nothing stored.
    store("keep me");
    EXPECT_EQ(test::await(refresher.refreshNow({})), curatedModels());
    // The marker text survives, so a refresh without providers cannot overwrite an earlier
    // catalogue.
    EXPECT_EQ(storage.getString(ModelCatalogueRefresher::kStorageKey), "keep me");

    test::LogCapture logs;
    auto good = std::make_shared<ListedProvider>("openrouter", QList<AvailableModel>{{"own", "Own", "OpenRouter", 8, 0.1, 0.2, "t"}});
    auto bad = std::make_shared<ListedProvider>("anthropic", QList<AvailableModel>{}, true);
    // The failing provider goes first, so the result also shows that its error does not stop the
    // one after it. The total is 11: one live model and ten curated ones.
    const auto merged = test::await(refresher.refreshNow({bad, good}));
    EXPECT_EQ(merged.size(), 11);
    EXPECT_TRUE(logs.contains("[WARN] [CatalogueRefresher] refresh from anthropic failed: listing broke"))
        << logs.lines().join("\n").toStdString();
    const QString text = *storage.getString(ModelCatalogueRefresher::kStorageKey);
    // Comparing the raw text fixes the key names, their order and the date format, which a round
    // trip through load alone would not notice.
    EXPECT_TRUE(text.startsWith(R"({"fetched_at":"2026-12-14T09:30:15.250","models":[{"id":"own","display_name":"Own","provider":"OpenRouter","context_window":8,"cost_per_1k_input":0.1,"cost_per_1k_output":0.2,"tagline":"t"},)"))
        << text.toStdString();
    const auto loaded = refresher.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->models, merged);
    EXPECT_EQ(loaded->fetchedAt, clock.now());
}

// Damage is handled at three levels. An entry without a usable id, or one that is not an object,
// is dropped alone; a models value that is not a list gives a snapshot with no models; a wrongly
// typed display name or unreadable JSON gives no snapshot at all.
TEST_F(CatalogueTest, LenientLoad) {
    struct Case {
        const char *name;
        QString stored;
        std::optional<QStringList> ids;  // absent: no snapshot
        qint64 fetchedAtMs = -1;         // -1: not checked
        qint64 firstContextWindow = -1;
    } cases[] = {
        {"nothing stored", "", std::nullopt},
        {"unparsable date reads as the epoch", R"({"fetched_at":"yesterday","models":[{"id":"a"}]})", QStringList{"a"}, 0},
        {"fractional context window is cut", R"({"models":[{"id":"a","context_window":128000.7}]})", QStringList{"a"},
         -1, 128000},
        {"empty and missing ids are dropped", R"({"models":[{"id":""},{"display_name":"x"},{"id":"b"},7]})",
         QStringList{"b"}},
        {"models not a list", R"({"models":{"id":"a"}})", QStringList{}},
        {"a number as display name spoils it all", R"({"models":[{"id":"a","display_name":5}]})", std::nullopt},
        {"bad JSON", "{not json", std::nullopt},
        {"not an object", "[1,2]", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored);
        const auto loaded = refresher.load();
        // An ASSERT, because the code below dereferences both optionals and relies on their
        // agreeing.
        ASSERT_EQ(loaded.has_value(), c.ids.has_value());
        if (!loaded) continue;
        QStringList ids;
        for (const auto &m : loaded->models) ids << m.id;
        EXPECT_EQ(ids, *c.ids);
        // Cases that set this must keep at least one model without a display name, since the first
        // model's name is checked here as well.
        if (c.fetchedAtMs != -1) {
            EXPECT_EQ(loaded->fetchedAt.toMSecsSinceEpoch(), c.fetchedAtMs);
            EXPECT_EQ(loaded->models[0].displayName, "a");  // a missing name is the id
        }
        // 128000.7 has to come back as 128000, cut and not rounded.
        if (c.firstContextWindow != -1) { EXPECT_EQ(loaded->models[0].contextWindow, c.firstContextWindow); }
    }
    // Capturing starts after the loop, so warnings from the table's cases do not add to the single
    // line expected below.
    test::LogCapture logs;
    store(R"({"models":[{"id":"a","display_name":5}]})");
    EXPECT_FALSE(refresher.load());
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_TRUE(logs.lines()[0].startsWith("[WARN] [CatalogueRefresher] cached catalogue load failed: "));
}

} // namespace model_catalogue_test
