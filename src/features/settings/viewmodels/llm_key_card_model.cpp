/*
 * Backs a key card for one provider: reads come straight from the shared settings object, and
 * writes run as coroutines that report to the message bar. The container arrives through the
 * constructor or, for a card made in QML, through classBegin; until then the card reads as loading
 * and its actions do nothing. Key saving and removal share the busy flag, so one of them runs at a
 * time, while a model refresh has its own flag. Each coroutine checks after its wait that the card
 * still exists before touching it.
 */
#include "features/settings/viewmodels/llm_key_card_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "core/utils/property.h"
#include "features/settings/settings_log.h"
#include "shared/services/llm/llm_provider_registry.h"
#include "shared/services/llm/llm_settings.h"
#include "shared/services/llm/model_catalogue.h"

#include <QQmlEngine>

namespace corvanell {

namespace {
const AppLogger llmKeyCardModelLog(lcSettings, "LlmKeyCard");
} // namespace

QString refreshedModelsText(qsizetype count) {
    return QStringLiteral("Refreshed \u2014 %1 %2 available.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("model") : QStringLiteral("models"));
}

namespace {
QString notRegisteredText() { return QStringLiteral("Provider not registered yet \u2014 try again in a second."); }
QString refreshFailedText(const QString &error) { return QStringLiteral("Refresh failed: ") + error; }
// The fixed texts start with a space because the label is joined directly: label "Work" with done
// true gives "Work key saved."
QString keyMessage(const QString &label, bool done, const char *doneText, const char *failedText) {
    return label + QString::fromUtf8(done ? doneText : failedText);
}
} // namespace

LlmKeyCardModel::LlmKeyCardModel(QObject *parent) : QObject(parent) {}

LlmKeyCardModel::LlmKeyCardModel(Container &container, QObject *parent) : QObject(parent) { attach(container); }

LlmKeyCardModel::~LlmKeyCardModel() = default;

// QML calls this after creating the object and before it sets properties, so the engine's
// container is in place when providerId arrives. A card built with a container skips the lookup.
void LlmKeyCardModel::classBegin() {
    if (!m_container) attach(engineContainer(qmlEngine(this)));
}

void LlmKeyCardModel::attach(Container &container) {
    m_container = &container;
    m_messages = container.hold(messageBarProvider);
    // A user switch replaces the settings: the card shows the new user's keys.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        if (provider == &llmSettingsNotifierProvider && m_container && !m_container->isDisposed()) holdSettings();
    });
    holdSettings();
}

void LlmKeyCardModel::holdSettings() {
    // Without this, the replaced settings could still raise stateChanged here while something else
    // keeps them alive.
    if (m_settings) disconnect(m_settings.get(), nullptr, this, nullptr);
    m_settings = m_container->hold(llmSettingsNotifierProvider);
    connect(m_settings.get(), &LlmSettingsNotifier::stateChanged, this, &LlmKeyCardModel::stateChanged);
    Q_EMIT stateChanged();
}

// The id picks which key hasKey and maskedKey look up, so a new id raises the signal they notify
// with.
void LlmKeyCardModel::setProviderId(const QString &id) {
    updateProperty(this, m_providerId, id, &LlmKeyCardModel::stateChanged);
}

void LlmKeyCardModel::setLabel(const QString &label) {
    updateProperty(this, m_label, label, &LlmKeyCardModel::stateChanged);
}

// Having no settings yet counts as loading, while hasKey is then false and the texts are empty.
bool LlmKeyCardModel::loading() const { return !m_settings || m_settings->state().isLoading; }
bool LlmKeyCardModel::hasKey() const { return m_settings && m_settings->state().hasProviderKey(m_providerId); }
QString LlmKeyCardModel::maskedKey() const {
    return m_settings ? m_settings->state().maskedKeyFor(m_providerId) : QString();
}
QString LlmKeyCardModel::errorMessage() const {
    return m_settings ? m_settings->state().errorMessage.value_or(QString()) : QString();
}

void LlmKeyCardModel::setBusy(bool on) { updateProperty(this, m_busy, on, &LlmKeyCardModel::busyChanged); }
void LlmKeyCardModel::setRefreshing(bool on) {
    updateProperty(this, m_refreshing, on, &LlmKeyCardModel::busyChanged);
}

bool LlmKeyCardModel::saveKey(const QString &text) {
    // The same tests stand in saveKeyTask; here they give the caller its answer, since the
    // detached task's result is dropped.
    if (text.trimmed().isEmpty() || m_busy || !m_settings) return false;
    detach(saveKeyTask(text), "Settings");
    return true;
}

QCoro::Task<bool> LlmKeyCardModel::saveKeyTask(QString text) {
    const QString key = text.trimmed();
    if (key.isEmpty() || m_busy || !m_settings) co_return false;
    // What is needed after the wait is copied to locals, because the card may be destroyed or its
    // settings replaced meanwhile.
    QPointer self = this;
    auto settings = m_settings;
    auto messages = m_messages;
    const QString label = m_label;
    setBusy(true);
    // The settings never throw: a failed write answers false and leaves its
    // text in their error, which every card shows.
    const bool stored = co_await settings->setProviderKey(m_providerId, key);
    if (!self) co_return stored;
    if (stored) Q_EMIT saved();
    messages->show(keyMessage(label, stored, " key saved.", " key not saved."));
    setBusy(false);
    co_return stored;
}

void LlmKeyCardModel::clearKey() { detach(clearKeyTask(), "Settings"); }

QCoro::Task<> LlmKeyCardModel::clearKeyTask() {
    if (m_busy || !m_settings) co_return;
    QPointer self = this;
    auto settings = m_settings;
    auto messages = m_messages;
    const QString label = m_label;
    setBusy(true);
    const bool removed = co_await settings->clearProviderKey(m_providerId);
    if (!self) co_return;
    messages->show(keyMessage(label, removed, " key removed.", " key not removed."));
    setBusy(false);
}

void LlmKeyCardModel::refreshModels() { detach(refreshModelsTask(), "Settings"); }

QCoro::Task<> LlmKeyCardModel::refreshModelsTask() {
    if (m_refreshing || !m_container || m_container->isDisposed()) co_return;
    QPointer self = this;
    // The container is watched too: it may be destroyed or disposed while the refresh runs.
    QPointer<Container> container = m_container;
    auto messages = m_messages;
    setRefreshing(true);
    // The registry holds one provider per stored key and is rebuilt when the
    // keys change; a key stored a moment ago may not have reached it yet.
    const std::shared_ptr<LlmProvider> provider = container->read(llmProviderRegistryProvider).byId(m_providerId);
    if (!provider) {
        messages->show(notRegisteredText());
        // This early exit must clear the flag, or the guard at the top would refuse later
        // refreshes.
        setRefreshing(false);
        co_return;
    }
    try {
        auto refresher = container->hold(modelCatalogueRefresherProvider);
        QList<std::shared_ptr<LlmProvider>> only;
        only.append(provider);
        const QList<AvailableModel> models = co_await refresher->refreshNow(std::move(only));
        // Every model picker reads the refreshed catalogue.
        if (container && !container->isDisposed()) container->invalidate(agentPickerModelsProvider);
        // The picker list above is invalidated even when the card is gone; only the message
        // depends on the card.
        if (self) messages->show(refreshedModelsText(models.size()));
    } catch (...) {  // shown to the user as the refresh failure
        llmKeyCardModelLog.warning(QStringLiteral("Refreshing the model list failed: ") + currentExceptionText());
        if (self) messages->show(refreshFailedText(currentExceptionText()));
    }
    // Reached after success and failure alike, as the catch swallows the exception.
    if (self) setRefreshing(false);
}

} // namespace corvanell
