#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/network/fast_api_client.h"
#include "core/platform/app_modules.h"
#include "core/storage/secure_storage_service.h"
#include "features/agents/app_state.h"
#include "features/chat/services/after_turn_hooks.h"
#include "features/memory/services/identity_memory_service.h"
#include "features/memory/services/legacy_memory.h"
#include "localbackend/local_backend_server.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/no_browser.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace feature_logging_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

struct QtMessage {
    QtMsgType type;
    QString category;
    QString text;
};

std::mutex g_mutex;
std::vector<QtMessage> *g_messages = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    const std::lock_guard lock(g_mutex);
    if (g_messages) g_messages->push_back({type, QString::fromUtf8(context.category), text});
}

// Records what reaches Qt's message log while in scope: category, level and
// text, as the app's handler (or Qt's default one) would see them.
class QtMessageRecorder {
public:
    QtMessageRecorder() {
        const std::lock_guard lock(g_mutex);
        g_messages = &m_messages;
        m_previous = qInstallMessageHandler(recordMessage);
    }
    ~QtMessageRecorder() {
        qInstallMessageHandler(m_previous);
        const std::lock_guard lock(g_mutex);
        g_messages = nullptr;
    }
    std::vector<QtMessage> messages() const {
        const std::lock_guard lock(g_mutex);
        return m_messages;
    }

private:
    std::vector<QtMessage> m_messages;
    QtMessageHandler m_previous = nullptr;
};

bool isWarningOrWorse(QtMsgType type) { return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg; }

QString describe(const std::vector<QtMessage> &messages) {
    QString out;
    for (const auto &m : messages) out += m.category + QStringLiteral(": ") + m.text + u'\n';
    return out;
}

} // namespace

// A representative failure of each area, reached the way the app reaches it,
// is said once in that area's category, and the line holds none of the
// secret or personal text the failing operation carried.
TEST(FeatureLogging, AFailureIsSaidOnceInItsAreasCategoryWithoutWhatItCarried) {
    struct Case {
        const char *name;
        QString category;
        QString secret;  // in the failing operation's input, never in a log line
        // Fails as the app would; returns what else it handled that no line may hold.
        std::function<QStringList(const QString &secret)> fail;
    };
    const QList<Case> cases = {
        {"keyring write without the keyring module", "corvanell.keyring", "sk-ant-api03-SECRETVALUE",
         [](const QString &secret) -> QStringList {
             QTemporaryDir empty;
             const ScopedAppModuleDirs broken({empty.path()});
             SecureStorageService store;
             EXPECT_THROW(await(store.write("llm.anthropic_api_key", secret)), SecureStorageError);
             return {};
         }},
        {"corrupted stored memory record", "corvanell.storage", "Lives at Storgata 5, Oslo",
         [](const QString &secret) -> QStringList {
             TempHome home;
             {
                 AppState state;
                 await(state.preferences().setString(
                     LegacyMemoryNotifier::kStorageKey,
                     QStringLiteral(R"([{"id":"m1","agentId":"a1","content":"Kept"},)"
                                    R"({"id":"m2","agentId":"a1","content":"%1","metadata":{"n":5}}])")
                         .arg(secret)));
             }
             AppState restarted;
             EXPECT_EQ(restarted.read(memoryProvider).entries().size(), 1);
             return {};
         }},
        {"HTTP 500 from the compute backend", "corvanell.memory", "Prefers to be called Fenna",
         [](const QString &secret) -> QStringList {
             TempHome home;
             QTemporaryDir backendDir;
             localbackend::LocalBackendServer::Options options;
             options.dataDir = backendDir.path() + "/data";
             options.passwordIterations = 1000;
             localbackend::LocalBackendServer backend(options);
             QString error;
             EXPECT_TRUE(backend.start(&error)) << error.toStdString();
             ScriptedHttpServer compute;
             EXPECT_TRUE(compute.listen());
             ManualClock clock{QDateTime::currentDateTime()};
             NoBrowser opener;
             SupabaseClient client(backend.url(), backend.anonKey(), nullptr, clock);
             await(client.initialize());
             SupabaseAuthService auth(client, opener);
             const QString email = QStringLiteral("l%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
             EXPECT_TRUE(await(auth.signUp(email, "pw-Q7m!x")).ok);
             EXPECT_TRUE(await(auth.signIn(email, "pw-Q7m!x")).ok);
             FastApiClient api(compute.baseUrl().toString(), auth);
             // The failing server echoes what it was sent, as some do.
             compute.route("POST", "/memory/identity/a1", [](const RecordedRequest &request) {
                 return ScriptedResponse::json(500, request.body);
             });
             IdentityMemoryService identity(api);
             EXPECT_TRUE(await(identity.addFact("a1", secret)).error.has_value());
             EXPECT_EQ(compute.requests().size(), 1);
             // The token went out with the request; it stays out of the log, as
             // do the account's address and password.
             const QByteArray bearer =
                 compute.requests().isEmpty() ? QByteArray() : compute.requests().constFirst().header("Authorization");
             EXPECT_TRUE(bearer.startsWith("Bearer ")) << bearer.toStdString();
             return {QString::fromLatin1(bearer.mid(7)), email, QStringLiteral("pw-Q7m!x")};
         }},
        {"an after-turn hook that throws", "corvanell.chat", "my bank PIN is 4921",
         [](const QString &secret) -> QStringList {
             TempHome home;
             AppState state;
             TurnHooks hooks;
             hooks.afterTurn("selfNotes", [](Container &, const FinishedTurn &) {
                 throw std::runtime_error("the notes index is unavailable");
             });
             int ranAfter = 0;
             hooks.afterTurn("analytics", [&](Container &, const FinishedTurn &) { ++ranAfter; });
             FinishedTurn turn;
             turn.agent.id = "a1";
             turn.sessionId = "s1";
             turn.userText = secret;
             hooks.runAfterTurn(state.container, turn);
             EXPECT_EQ(ranAfter, 1);
             return {};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QtMessage> messages;
        QStringList secrets{c.secret};
        {
            QtMessageRecorder recorder;
            secrets += c.fail(c.secret);
            messages = recorder.messages();
        }
        int inCategory = 0;
        for (const auto &m : messages) {
            if (m.category == c.category && isWarningOrWorse(m.type)) ++inCategory;
            if (!m.category.startsWith(QLatin1String("corvanell."))) continue;
            for (const QString &secret : secrets)
                if (!secret.isEmpty()) {
                    EXPECT_FALSE(m.text.contains(secret)) << m.category.toStdString() << ": " << m.text.toStdString();
                }
        }
        EXPECT_EQ(inCategory, 1) << describe(messages).toStdString();
    }
}

// Each feature folder declares one logging category, "corvanell.<folder>",
// with debug off by default; no two areas share a category name.
TEST(FeatureLogging, EveryFeatureDeclaresOneCategoryNamedAfterIt) {
    const QString src = qEnvironmentVariable("CORVANELL_SOURCE_DIR") + QStringLiteral("/src");
    static const QRegularExpression declaration(
        QStringLiteral(R"re(Q_LOGGING_CATEGORY\(\s*(\w+)\s*,\s*"([^"]+)"\s*(?:,\s*(\w+)\s*)?\))re"));
    auto declarationsUnder = [](const QString &dir) {
        QList<QStringList> found;  // name, level, file
        QDirIterator it(dir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = declaration.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                found.append(QStringList{match.captured(2), match.captured(3), path});
            }
        }
        return found;
    };

    const QStringList features = QDir(src + QStringLiteral("/features")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_GE(features.size(), 19);
    for (const QString &feature : features) {
        SCOPED_TRACE(feature.toStdString());
        const QList<QStringList> found = declarationsUnder(src + QStringLiteral("/features/") + feature);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0][0], QStringLiteral("corvanell.") + feature);
    }

    QSet<QString> names;
    for (const QStringList &d : declarationsUnder(src)) {
        EXPECT_FALSE(names.contains(d[0])) << d[0].toStdString() << " declared twice";
        names.insert(d[0]);
        // Warnings always on; debug only when QT_LOGGING_RULES asks.
        EXPECT_TRUE(d[1] == QLatin1String("QtInfoMsg") || d[1] == QLatin1String("QtWarningMsg"))
            << d[2].toStdString() << ": " << d[1].toStdString();
    }
}

} // namespace feature_logging_test
