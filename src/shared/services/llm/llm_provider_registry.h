#pragma once

#include "core/di/container.h"
#include "shared/services/llm/llm_provider.h"
#include "shared/services/llm/llm_settings.h"
#include "shared/services/llm/model_catalogue.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace corvanell {

// The configured providers, at most one per id, always in the order
// "anthropic", "openai", "openrouter" (each present only with a key).
class LlmProviderRegistry {
public:
    LlmProviderRegistry() = default;
    explicit LlmProviderRegistry(QList<std::shared_ptr<LlmProvider>> providers) : m_providers(std::move(providers)) {}

    // One provider per non-empty key of the settings.
    static LlmProviderRegistry fromSettings(const LlmSettings &settings);

    const QList<std::shared_ptr<LlmProvider>> &providers() const { return m_providers; }
    std::shared_ptr<LlmProvider> byId(const QString &providerId) const;
    bool has(const QString &providerId) const { return byId(providerId) != nullptr; }

private:
    QList<std::shared_ptr<LlmProvider>> m_providers;
};

// Which provider serves a model.
class ModelRouter {
public:
    virtual ~ModelRouter() = default;
    // Absent only when no provider is configured.
    virtual std::shared_ptr<LlmProvider> resolve(const std::optional<QString> &modelId) const = 0;
};

// The first provider (in registry order) that lists the model among its
// curated models; otherwise the first provider.
class ManualModelRouter : public ModelRouter {
public:
    explicit ManualModelRouter(LlmProviderRegistry registry) : m_registry(std::move(registry)) {}
    std::shared_ptr<LlmProvider> resolve(const std::optional<QString> &modelId) const override;

private:
    LlmProviderRegistry m_registry;
};

// An agent's model whose provider has no key, and who serves it instead.
struct OrphanProviderInfo {
    QString modelProvider;  // "Anthropic" or "OpenRouter"
    QString fallbackLabel;  // e.g. "Anthropic (Claude)"
    bool operator==(const OrphanProviderInfo &) const = default;
};

// Provider id -> name as the curated models carry it; an unknown id stands for itself.
QString providerNameForId(const QString &providerId);
// Provider id -> label of the orphan banner; an unknown id stands for itself.
QString providerLabelForId(const QString &providerId);
// Provider name -> id; absent for a name outside the table.
std::optional<QString> providerIdForName(const QString &providerName);

// Absent when nothing is configured, the model is not curated, or its provider is configured.
std::optional<OrphanProviderInfo> orphanProviderDescription(const QString &modelId,
                                                             const LlmProviderRegistry &registry);

// The models the agent picker offers for a registry and a cached catalogue.
QList<AvailableModel> pickerModelsFor(const LlmProviderRegistry &registry,
                                      const std::optional<CatalogueSnapshot> &cached);

// Rebuilt with every change of the key settings.
extern const Provider<LlmProviderRegistry> llmProviderRegistryProvider;
extern const Provider<ModelRouter> modelRouterProvider;
// The service for one model id ("" for none): the retry wrapper around the
// provider that serves it, or the offline mock when no key is configured.
extern const Family<LlmService, QString> resolvedLlmServiceProvider;
extern const Provider<QList<AvailableModel>> agentPickerModelsProvider;

} // namespace corvanell
