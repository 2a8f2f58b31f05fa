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
    // The display form of a stored key: "" for none, eight bullets for a key
    // of up to 14 characters, else its first 10, ten bullets and its last 4.
    QString maskedKeyFor(const QString &providerId) const;

    // A copy with the entry set (present, non-empty key; an existing entry
    // keeps its place) or removed (absent or empty key).
    LlmSettings withProviderKey(const QString &providerId, const std::optional<QString> &key) const;
    // A copy; `isLoading` is always kept. `clearError` wins over `errorMessage`.
    LlmSettings copyWith(std::optional<QList<QPair<QString, QString>>> apiKeys = std::nullopt, bool clearError = false,
                         std::optional<QString> errorMessage = std::nullopt) const;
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

    // Trims the key and writes it to the secure store, or deletes the stored
    // key when nothing is left. Never throws: true once the store holds the
    // change, false when the store failed (the state then carries
    // "Failed to save: <error>" and the key map is unchanged).
    QCoro::Task<bool> setProviderKey(QString providerId, QString key);
    QCoro::Task<bool> clearProviderKey(QString providerId) { return setProviderKey(std::move(providerId), QString()); }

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
