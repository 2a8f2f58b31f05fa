#include "shared/services/llm/llm_settings.h"

#include "core/utils/detach.h"
#include "core/utils/logger.h"

#include <QPointer>
#include <QTimer>

namespace corvanell {

namespace {
const AppLogger log("LlmSettings");
} // namespace

std::optional<QString> LlmSettings::getKey(const QString &providerId) const {
    for (const auto &[id, key] : apiKeys)
        if (id == providerId) return key;
    return std::nullopt;
}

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

QString storageKeyForProvider(const QString &providerId) {
    return QStringLiteral("llm.") + providerId + QStringLiteral("_api_key");
}

LlmSettingsNotifier::LlmSettingsNotifier(SecureStorageService &store, std::function<void()> onChange)
    : m_store(store), m_onChange(std::move(onChange)) {
    // Load after the current synchronous work, so the state is readable first.
    QTimer::singleShot(0, this, [this] { detach(load(), "LlmSettings"); });
}

QCoro::Task<> LlmSettingsNotifier::load() {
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
        } catch (...) {
            const QString text = currentExceptionText();
            log.error(QStringLiteral("Failed to load API keys"), text);
            error = QStringLiteral("Failed to load: ") + text;
            break;
        }
        if (!self) co_return;
    }
    if (!self) co_return;
    setState(LlmSettings{keys, false, error});
}

void LlmSettingsNotifier::setState(LlmSettings state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
    if (m_onChange) m_onChange();
}

const Provider<LlmSettingsNotifier> llmSettingsNotifierProvider{"llmSettingsNotifier", [](Ref &ref) {
    // The load finishes after a suspension: the container may be gone by then.
    QPointer<Container> container = &ref.container();
    return std::make_unique<LlmSettingsNotifier>(ref.read(secureStorageProvider), [container] {
        if (container && !container->isDisposed()) container->invalidate(llmSettingsProvider);
    });
}};

const Provider<LlmSettings> llmSettingsProvider{"llmSettings", [](Ref &ref) {
    return std::make_unique<LlmSettings>(ref.read(llmSettingsNotifierProvider).state());
}};

} // namespace corvanell
