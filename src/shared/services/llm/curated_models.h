#pragma once

// The fixed list of language models the system knows by id, name, provider,
// context window and price. The providers and the screens read the same list.

#include <QList>
#include <QString>

namespace corvanell {

// A language-model entry of a picker or catalogue.
struct AvailableModel {
    QString id;
    QString displayName;
    QString provider;  // "Anthropic", "OpenRouter", "OpenAI", or "Unknown"
    qint64 contextWindow = 0;
    double costPer1kInput = 0;
    double costPer1kOutput = 0;
    QString tagline;
    bool operator==(const AvailableModel &) const = default;
};

// The ten curated models, in picker order; the first is the default model.
inline const QList<AvailableModel> &curatedModels() {
    static const QList<AvailableModel> models{
        {QStringLiteral("claude-sonnet-4-6"), QStringLiteral("Claude Sonnet 4.6"), QStringLiteral("Anthropic"),
         1'000'000, 0.003, 0.015, QStringLiteral("Best all-rounder. Default.")},
        {QStringLiteral("claude-opus-4-7"), QStringLiteral("Claude Opus 4.7"), QStringLiteral("Anthropic"), 1'000'000,
         0.015, 0.075, QStringLiteral("Deepest reasoning. Expensive.")},
        {QStringLiteral("claude-haiku-4-5"), QStringLiteral("Claude Haiku 4.5"), QStringLiteral("Anthropic"), 200'000,
         0.0008, 0.004, QStringLiteral("Fastest + cheapest. Great for simple turns.")},
        {QStringLiteral("gpt-5.4"), QStringLiteral("GPT-5.4 (via OpenRouter)"), QStringLiteral("OpenRouter"),
         1'000'000, 0.005, 0.015, QStringLiteral("OpenAI flagship. Best all-rounder.")},
        {QStringLiteral("gpt-4.1"), QStringLiteral("GPT-4.1 (via OpenRouter)"), QStringLiteral("OpenRouter"), 128'000,
         0.003, 0.012, QStringLiteral("Cheaper OpenAI tier. Still strong.")},
        {QStringLiteral("gemini-3.1-pro"), QStringLiteral("Gemini 3.1 Pro (via OpenRouter)"),
         QStringLiteral("OpenRouter"), 2'000'000, 0.0025, 0.01, QStringLiteral("Massive 2M context window.")},
        {QStringLiteral("gemini-3.1-flash"), QStringLiteral("Gemini 3.1 Flash (via OpenRouter)"),
         QStringLiteral("OpenRouter"), 1'000'000, 0.0003, 0.0015, QStringLiteral("Cheapest. Fast. Long context.")},
        {QStringLiteral("deepseek-v3"), QStringLiteral("DeepSeek V3 (via OpenRouter)"), QStringLiteral("OpenRouter"),
         128'000, 0.0003, 0.001, QStringLiteral("Open-source. Cheapest reasoning.")},
        {QStringLiteral("mistral-large"), QStringLiteral("Mistral Large (via OpenRouter)"),
         QStringLiteral("OpenRouter"), 128'000, 0.002, 0.006, QStringLiteral("European option. Good multilingual.")},
        {QStringLiteral("llama-4-scout"), QStringLiteral("Llama 4 Scout (via OpenRouter)"),
         QStringLiteral("OpenRouter"), 128'000, 0.0005, 0.002, QStringLiteral("Meta open-weights. Cheap + capable.")},
    };
    return models;
}

// The curated entries of one provider name, in curated order.
inline QList<AvailableModel> curatedModelsOf(const QString &provider) {
    QList<AvailableModel> out;
    for (const auto &m : curatedModels())
        if (m.provider == provider) out.append(m);
    return out;
}

// The curated entry with this id; the "claude-sonnet-4-6" entry otherwise.
inline const AvailableModel &findModel(const QString &modelId) {
    for (const auto &m : curatedModels())
        if (m.id == modelId) return m;
    return curatedModels().front();
}

// The current id of a retired id; any other id unchanged.
inline QString resolvePickerModelId(const QString &modelId) {
    if (modelId == QLatin1String("claude-sonnet-4")) return QStringLiteral("claude-sonnet-4-6");
    if (modelId == QLatin1String("claude-opus-4")) return QStringLiteral("claude-opus-4-7");
    if (modelId == QLatin1String("claude-haiku-3.5")) return QStringLiteral("claude-haiku-4-5");
    return modelId;
}

// A picker list sure to contain the agent's model: the given list itself
// when it does, else the agent's entry (curated, or a placeholder) first.
inline QList<AvailableModel> reconcilePickerWithAgent(const QString &agentModelId,
                                                      const QList<AvailableModel> &picker) {
    const QString id = resolvePickerModelId(agentModelId);
    for (const auto &m : picker)
        if (m.id == id) return picker;
    AvailableModel entry{id, id, QStringLiteral("Unknown"), 0, 0, 0,
                         QStringLiteral("Not in current catalogue — pick another")};
    for (const auto &m : curatedModels())
        if (m.id == id) entry = m;
    QList<AvailableModel> out;
    out.reserve(picker.size() + 1);
    out.append(entry);
    out.append(picker);
    return out;
}

} // namespace corvanell
