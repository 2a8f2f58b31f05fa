/*
 * Backs the first-run wizard's screen by joining three held objects: the wizard state, the key
 * settings and the router. Changes in the first two come back as signals, and providersChanged
 * also rebuilds the card rows from the settings and the expanded id. Attaching to a container
 * comes first, through the container constructor or classBegin, because the step calls and the
 * tasks work on the held objects. The tasks take their own references before waiting and check
 * that the view model still exists before touching it again.
 */
#include "features/onboarding/viewmodels/onboarding_view_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/router_provider.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "core/utils/property.h"
#include "features/agents/viewmodels/agent_list_notifier.h"
#include "features/onboarding/onboarding_log.h"
#include "features/onboarding/viewmodels/onboarding_notifier.h"
#include "shared/services/llm/llm_settings.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

namespace {
const AppLogger onboardingViewModelLog(lcOnboarding, "Onboarding");

// One provider card's fixed text. The id is also the row's key in the model and is compared with
// the settings' configured provider ids, so it has to match the id used there.
struct ProviderCard {
    const char *id, *name, *blurb, *site, *page;
};

// The providers a newcomer can bring a key for, in the order shown.
constexpr ProviderCard kProviderCards[] = {
    {"anthropic", "Anthropic (Claude)", "Best for careful, thorough work. v1 default.", "console.anthropic.com",
     "API keys"},
    {"openai", "OpenAI (GPT)", "Best all-rounder, fastest replies.", "platform.openai.com", "API keys"},
    {"openrouter", "OpenRouter", "One key for 200+ models. Pay per use.", "openrouter.ai", "Keys"},
};

} // namespace

OnboardingViewModel::OnboardingViewModel(QObject *parent) : QObject(parent) {
    // Connected before anything outside can connect, so the rows are already rebuilt when other
    // listeners hear providersChanged.
    connect(this, &OnboardingViewModel::providersChanged, this, &OnboardingViewModel::syncProviders);
    syncProviders();
}

OnboardingViewModel::OnboardingViewModel(Container &container, QObject *parent) : OnboardingViewModel(parent) {
    // Attaching emits no providersChanged, so the rows built by the delegated constructor, all
    // unconfigured, have to be synced again by hand.
    attach(container);
    syncProviders();
}

void OnboardingViewModel::classBegin() {
    // An instance built with a container already holds a wizard; attaching again would connect to
    // the container's invalidations twice.
    if (m_wizard) return;
    attach(engineContainer(qmlEngine(this)));
    syncProviders();
}

void OnboardingViewModel::attach(Container &container) {
    m_container = &container;
    m_router = container.hold(routerProvider);
    holdWizard(container);
    holdSettings(container);
    // A user switch (or a sign-in's sync) replaces the per-user holders: the
    // wizard follows, so a key or a first agent never goes to the previous
    // user's instances.
    connect(&container, &Container::invalidated, this, [this](const ProviderBase *provider, const QString &) {
        // The container can be gone or disposed when this runs, and then there is nothing to hold
        // new instances from.
        if (!m_container || m_container->isDisposed()) return;
        if (provider == &onboardingProvider) {
            holdWizard(*m_container);
            // Holding a new wizard emits nothing by itself, so the screen is told to read the step
            // and name again.
            Q_EMIT stateChanged();
        } else if (provider == &llmSettingsNotifierProvider) {
            holdSettings(*m_container);
            Q_EMIT providersChanged();
        }
    });
}

void OnboardingViewModel::holdWizard(Container &container) {
    // Others may still share the old wizard and keep it alive; without the disconnect its changes
    // would go on reaching this screen.
    if (m_wizard) disconnect(m_wizard.get(), nullptr, this, nullptr);
    m_wizard = container.hold(onboardingProvider);
    connect(m_wizard.get(), &OnboardingNotifier::changed, this, &OnboardingViewModel::stateChanged);
}

void OnboardingViewModel::holdSettings(Container &container) {
    if (m_settings) disconnect(m_settings.get(), nullptr, this, nullptr);
    m_settings = container.hold(llmSettingsNotifierProvider);
    connect(m_settings.get(), &LlmSettingsNotifier::stateChanged, this, &OnboardingViewModel::providersChanged);
}

OnboardingViewModel::~OnboardingViewModel() = default;

// Before a wizard is held, the screen reads step 0 and an empty name.
int OnboardingViewModel::step() const { return m_wizard ? m_wizard->stepIndex() : 0; }
QString OnboardingViewModel::userName() const { return m_wizard ? m_wizard->userName() : QString(); }

// Builds every row afresh and lets the model match them to the existing ones by id. Without
// settings no card counts as configured.
void OnboardingViewModel::syncProviders() {
    const QStringList configured = m_settings ? m_settings->state().configuredProviderIds() : QStringList();
    QList<QVariantMap> out;
    for (const auto &card : kProviderCards) {
        const QString id = QString::fromLatin1(card.id);
        out.append(QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), QString::fromUtf8(card.name)},
            {QStringLiteral("blurb"), QString::fromUtf8(card.blurb)},
            {QStringLiteral("helpLine"), QStringLiteral("Get a key at %1 \u2192 %2.")
                                             .arg(QString::fromLatin1(card.site), QString::fromLatin1(card.page))},
            {QStringLiteral("configured"), configured.contains(id)},
            {QStringLiteral("expanded"), m_expanded == id},
        });
    }
    m_providers.sync(out, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
}

// Looks at all configured providers, not just the cards, so it can be true while no card shows as
// configured.
bool OnboardingViewModel::hasAnyKey() const {
    return m_settings && !m_settings->state().configuredProviderIds().isEmpty();
}

// These three need a held wizard, unlike the getters above, which fall back to defaults.
void OnboardingViewModel::nextStep() { m_wizard->nextStep(); }
void OnboardingViewModel::previousStep() { m_wizard->previousStep(); }
void OnboardingViewModel::setUserName(const QString &name) { m_wizard->setUserName(name); }

// A single id holds the expansion, so at most one card is open: with "anthropic" open, passing
// "openai" closes the first and opens the second. An id that matches no card, such as an empty
// one, closes them all.
void OnboardingViewModel::expandProvider(const QString &providerId) {
    if (m_expanded == providerId) return;
    m_expanded = providerId;
    Q_EMIT providersChanged();
}

void OnboardingViewModel::setSaving(bool on) {
    updateProperty(this, m_saving, on, &OnboardingViewModel::savingChanged);
}
void OnboardingViewModel::setFinishing(bool on) {
    updateProperty(this, m_finishing, on, &OnboardingViewModel::finishingChanged);
}

void OnboardingViewModel::saveKey(const QString &providerId, const QString &key) {
    detach(saveKeyTask(providerId, key), "Onboarding");
}

// Takes its strings by value because the caller's references may end while the save is waiting. A
// blank key, or a call during a running save, does nothing.
QCoro::Task<> OnboardingViewModel::saveKeyTask(QString providerId, QString key) {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty() || m_saving) co_return;
    QPointer self = this;
    setSaving(true);
    // This reference keeps the settings alive during the save, and the key stays with the user who
    // entered it even if a user switch replaces m_settings meanwhile.
    auto settings = m_settings;
    // The settings report a failed save in their own error state; the card
    // simply collapses and offers "Use this" again.
    try {
        co_await settings->setProviderKey(providerId, trimmed);
    } catch (...) {
        onboardingViewModelLog.warning(QStringLiteral("Saving the %1 key failed: %2").arg(providerId, currentExceptionText()));
        // The settings keep their own error text; the card collapses either way.
    }
    // The screen may have closed during the save; no member can be touched before this check.
    if (!self) co_return;
    m_expanded.clear();
    // Rows are updated while saving is still true, so whoever reacts to savingChanged finds the
    // card already collapsed.
    Q_EMIT providersChanged();
    setSaving(false);
}

void OnboardingViewModel::createFirstAgent(const QString &roleTemplateId) {
    detach(createFirstAgentTask(roleTemplateId), "Onboarding");
}

QCoro::Task<> OnboardingViewModel::createFirstAgentTask(QString roleTemplateId) {
    // The finishing flag is shared with skipTask, so only one of the two endings can run at a
    // time.
    if (roleTemplateId.isEmpty() || m_finishing) co_return;
    QPointer self = this;
    if (!m_container || m_container->isDisposed()) co_return;
    auto wizard = m_wizard;
    // The list as it is now: the sign-in's sync may have replaced the one
    // there was when the wizard opened.
    auto agents = m_container->hold(agentListProvider);
    auto router = m_router;
    setFinishing(true);
    // The wizard counts as finished before the agent exists, so a failure
    // while creating it never brings the user back here.
    co_await wizard->completeOnboarding();
    // Both the try and the catch set this, so it holds a value when read below. An agent with id
    // "a1" gives "/agents/a1/onboard".
    std::optional<QString> location;
    try {
        const Agent agent = co_await agents->createAgent(QStringLiteral("New Agent"), QString(), roleTemplateId);
        location = QStringLiteral("/agents/%1/onboard").arg(agent.id);
    } catch (...) {
        onboardingViewModelLog.warning(QStringLiteral("Creating the first agent failed: ") + currentExceptionText());
        // The wizard is finished either way; without an agent the user goes home.
        location = QStringLiteral("/home");
    }
    // If the view model is gone, only the navigation is dropped; the finished wizard and any
    // created agent remain.
    if (!self) co_return;
    setFinishing(false);
    router->go(*location);
}

void OnboardingViewModel::skip() { detach(skipTask(), "Onboarding"); }

// The ending without an agent: completes the wizard and goes home, under the same finishing guard
// as createFirstAgentTask.
QCoro::Task<> OnboardingViewModel::skipTask() {
    if (m_finishing) co_return;
    QPointer self = this;
    auto wizard = m_wizard;
    auto router = m_router;
    setFinishing(true);
    co_await wizard->completeOnboarding();
    if (!self) co_return;
    setFinishing(false);
    router->go(QStringLiteral("/home"));
}

} // namespace corvanell
