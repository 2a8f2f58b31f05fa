/*
 * Keeps the API keys in memory in step with the secure store and publishes every change.
 * `LlmSettings` is a plain value whose `with` and `copyWith` methods return changed copies; the
 * notifier owns the current one and replaces it whole through `setState`. That call emits the
 * signal and then runs the callback, which invalidates `llmSettingsProvider` so that its watchers
 * see the new keys. Store access suspends, so the coroutines check that the notifier still exists
 * before they touch it again.
 */
#include "shared/services/llm/llm_settings.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "shared/services/llm/llm_log.h"

#include <QPointer>
#include <QTimer>

namespace corvanell {

namespace {
const AppLogger llmSettingsLog(lcLlm, "LlmSettings");
} // namespace

std::optional<QString> LlmSettings::getKey(const QString &providerId) const {
    for (const auto &[id, key] : apiKeys)
        if (id == providerId) return key;
    return std::nullopt;
}

// An entry with an empty key counts as no key, so a true result means `getKey` can be
// dereferenced.
bool LlmSettings::hasProviderKey(const QString &providerId) const {
    const auto key = getKey(providerId);
    return key && !key->isEmpty();
}

QStringList LlmSettings::configuredProviderIds() const {
    QStringList out;
    for (const auto &[id, key] : apiKeys)
        if (!key.isEmpty()) out << id;
    return out;
}

QString LlmSettings::maskedKeyFor(const QString &providerId) const {
    const QString key = getKey(providerId).value_or(QString());
    if (key.isEmpty()) return QString();
    // The long form shows 10 + 4 = 14 characters, which would reveal the whole of a key this
    // short.
    if (key.size() <= 14) return QString(8, QChar(0x2022));
    return key.left(10) + QString(10, QChar(0x2022)) + key.right(4);
}

// Returning right after the first match matters: `removeAt` shifts the later entries, so the loop
// must not go on with the old index. Removing an id that has no entry returns an unchanged copy.
LlmSettings LlmSettings::withProviderKey(const QString &providerId, const std::optional<QString> &key) const {
    LlmSettings next = *this;
    const bool keep = key && !key->isEmpty();
    for (qsizetype i = 0; i < next.apiKeys.size(); ++i) {
        if (next.apiKeys.at(i).first != providerId) continue;
        if (keep) next.apiKeys[i].second = *key;
        else next.apiKeys.removeAt(i);
        return next;
    }
    if (keep) next.apiKeys.append({providerId, *key});
    return next;
}

// An absent `error` leaves the old message in place; only `clearError` removes it.
LlmSettings LlmSettings::copyWith(std::optional<QList<QPair<QString, QString>>> keys, bool clearError,
                                  std::optional<QString> error) const {
    LlmSettings next = *this;
    if (keys) next.apiKeys = std::move(*keys);
    if (clearError) next.errorMessage.reset();
    else if (error) next.errorMessage = std::move(error);
    return next;
}

QString storageKeyForProvider(const QString &providerId) {
    return QStringLiteral("llm.") + providerId + QStringLiteral("_api_key");
}

LlmSettingsNotifier::LlmSettingsNotifier(SecureStorageService &store, std::function<void()> onChange)
    : m_store(store), m_onChange(std::move(onChange)) {
    // Load after the current synchronous work, so the state is readable first.
    QTimer::singleShot(0, this, [this] { detach(load(), "LlmSettings"); });
}

QCoro::Task<> LlmSettingsNotifier::load() {
    // The notifier may be destroyed while a read is suspended. The guarded pointer detects that,
    // and the local store pointer spares the loop from reading a member through `this`.
    QPointer self = this;
    SecureStorageService *store = &m_store;
    QList<QPair<QString, QString>> keys;
    std::optional<QString> error;
    static const QStringList order{QStringLiteral("anthropic"), QStringLiteral("openrouter"), QStringLiteral("openai")};
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString id = order.at(i);
        try {
            const std::optional<QString> key = co_await store->read(storageKeyForProvider(id));
            if (key && !key->isEmpty()) keys.append({id, *key});
        } catch (...) {  // becomes the settings' error text
            const QString text = currentExceptionText();
            llmSettingsLog.error(QStringLiteral("Failed to load API keys"), text);
            error = QStringLiteral("Failed to load: ") + text;
            // A failed read ends the loop but keeps what was read before. If the second read
            // throws, the "anthropic" key is still published, together with the error text, and
            // "openai" is not read.
            break;
        }
        if (!self) co_return;
    }
    // Needed besides the check in the loop, because the `break` after a failure skips that one.
    if (!self) co_return;
    // The false is `isLoading`: loading counts as finished even when it failed.
    LlmSettings loaded{keys, false, error};
    setState(std::move(loaded));
}

// The store is changed first and the state only after it succeeds, so the published keys never run
// ahead of a failed save. A key of blanks only trims to empty and takes the removal path.
QCoro::Task<bool> LlmSettingsNotifier::setProviderKey(QString providerId, QString key) {
    QPointer self = this;
    SecureStorageService *store = &m_store;
    const QString trimmed = key.trimmed();
    std::optional<QString> failure;
    try {
        if (trimmed.isEmpty()) co_await store->remove(storageKeyForProvider(providerId));
        else co_await store->write(storageKeyForProvider(providerId), trimmed);
    } catch (...) {  // becomes the failed save reported below
        failure = currentExceptionText();
    }
    if (failure) {
        llmSettingsLog.error(QStringLiteral("Failed to save key for ") + providerId, *failure);
        if (self) setState(m_state.copyWith(std::nullopt, false, QStringLiteral("Failed to save: ") + *failure));
        co_return false;
    }
    // Built from the state current now, so two saves close together both land.
    if (self)
        setState(m_state.withProviderKey(providerId, trimmed.isEmpty() ? std::nullopt : std::optional(trimmed))
                     .copyWith(std::nullopt, true));
    // Reached even when the notifier is gone, since the result reports what the store holds and
    // not whether the state was updated.
    co_return true;
}

// The new state is stored before anyone is told, because the listeners and the rebuilt provider
// read it back through `state()`.
void LlmSettingsNotifier::setState(LlmSettings state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
    if (m_onChange) m_onChange();
}

const Provider<LlmSettingsNotifier> llmSettingsNotifierProvider{"llmSettingsNotifier", perUser, [](Ref &ref) {
    // The load finishes after a suspension: the container may be gone by then.
    QPointer<Container> container = &ref.container();
    return std::make_unique<LlmSettingsNotifier>(ref.read(secureStorageProvider), [container] {
        if (container && !container->isDisposed()) container->invalidate(llmSettingsProvider);
    });
}};

// Copies the notifier's state at build time; the rebuild comes from the callback's `invalidate`,
// not from the notifier itself being replaced.
const Provider<LlmSettings> llmSettingsProvider{"llmSettings", perUser, [](Ref &ref) {
    return std::make_unique<LlmSettings>(ref.read(llmSettingsNotifierProvider).state());
}};

} // namespace corvanell
