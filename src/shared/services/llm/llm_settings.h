#pragma once

#include "core/di/container.h"
#include "core/storage/secure_storage_service.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace corvanell {

// The stored API keys of the hosted language-model services, by provider id
// ("anthropic", "openai", "openrouter"), in the order they were loaded.
struct LlmSettings {
    QList<QPair<QString, QString>> apiKeys;  // only non-empty keys
    bool isLoading = true;
    std::optional<QString> errorMessage;

    std::optional<QString> getKey(const QString &providerId) const;
    bool hasProviderKey(const QString &providerId) const;
    QStringList configuredProviderIds() const;
    std::optional<QString> apiKey() const { return getKey(QStringLiteral("anthropic")); }
    bool hasKey() const { return hasProviderKey(QStringLiteral("anthropic")); }
};

// The secure-store key of a provider's API key: "llm.<provider>_api_key".
QString storageKeyForProvider(const QString &providerId);

// Owns the one LlmSettings state: loads the keys from the secure store once,
// right after creation (from the event loop), and publishes each new state.
class LlmSettingsNotifier : public QObject {
    Q_OBJECT
public:
    LlmSettingsNotifier(SecureStorageService &store, std::function<void()> onChange);
    const LlmSettings &state() const { return m_state; }

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> load();
    void setState(LlmSettings state);

    SecureStorageService &m_store;
    std::function<void()> m_onChange;
    LlmSettings m_state;
};

// The notifier, kept for the life of the container.
extern const Provider<LlmSettingsNotifier> llmSettingsNotifierProvider;
// The current settings; rebuilt (with everything that watches it) whenever
// the notifier publishes a new state.
extern const Provider<LlmSettings> llmSettingsProvider;

} // namespace corvanell
