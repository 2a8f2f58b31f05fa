/*
 * Backs the shortcuts screen with a row list that mirrors the shortcuts notifier. attach must run
 * first, from the container constructor or from classBegin; it fills the rows once and refills
 * them on each change. Choices and resets go to the notifier and never edit the rows directly, so
 * the list shows what the notifier resolves. The coroutines then report the outcome on the message
 * bar if the screen still exists.
 */
#include "features/settings/viewmodels/shortcuts_screen_model.h"

#include "core/di/engine_container.h"
#include "core/navigation/message_bar.h"
#include "core/utils/detach.h"
#include "features/settings/services/shortcut_settings.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvanell {

ShortcutsScreenModel::ShortcutsScreenModel(QObject *parent) : QObject(parent) {}

ShortcutsScreenModel::ShortcutsScreenModel(Container &container, QObject *parent) : QObject(parent) {
    attach(container);
}

ShortcutsScreenModel::~ShortcutsScreenModel() = default;

void ShortcutsScreenModel::classBegin() {
    if (!m_shortcuts) attach(engineContainer(qmlEngine(this)));
}

void ShortcutsScreenModel::attach(Container &container) {
    m_container = &container;
    m_shortcuts = container.hold(shortcutsProvider);
    m_messages = container.hold(messageBarProvider);
    const auto sync = [this] {
        // Rows are matched by binding id, so ids must be unique within the resolved list.
        m_rows.sync(m_shortcuts->resolveAll(), [](const KeyboardShortcutBinding &b) { return b.id; });
    };
    connect(m_shortcuts.get(), &ShortcutsNotifier::changed, this, [this, sync] {
        // The rows are updated before the signal, so a listener that reads them sees the new
        // state.
        sync();
        Q_EMIT rowsChanged();
    });
    sync();
}

QStringList ShortcutsScreenModel::modifierLabels() {
    // The position of a label is the integer passed to choose, so this order must stay that of the
    // KeyModifier values.
    return {QStringLiteral("None"), QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral("Ctrl")};
}

void ShortcutsScreenModel::choose(const QString &bindingId, int modifier) {
    // Checked before the cast, so only a value in the enum's range reaches the notifier: 3 selects
    // Ctrl, while -1 and 4 are ignored.
    if (!m_shortcuts || modifier < int(KeyModifier::noModifier) || modifier > int(KeyModifier::ctrl)) return;
    detach(chooseTask(bindingId, KeyModifier(modifier)), "Shortcuts");
}

QCoro::Task<> ShortcutsScreenModel::chooseTask(QString bindingId, KeyModifier modifier) {
    QPointer self = this;
    auto shortcuts = m_shortcuts;
    auto messages = m_messages;
    // The rows follow the notifier: a refused write puts the old choice back.
    QCoro::Task<bool> store = shortcuts->setModifier(std::move(bindingId), modifier);
    const bool stored = co_await store;
    // Success stays silent because the changed row already shows it.
    if (self && !stored) messages->show(QStringLiteral("Shortcut not saved."));
}

void ShortcutsScreenModel::resetAll() { detach(resetAllTask(), "Shortcuts"); }

QCoro::Task<> ShortcutsScreenModel::resetAllTask() {
    if (!m_shortcuts) co_return;
    QPointer self = this;
    auto shortcuts = m_shortcuts;
    auto messages = m_messages;
    QCoro::Task<bool> store = shortcuts->resetAll();
    const bool stored = co_await store;
    if (!self) co_return;
    messages->show(stored ? QStringLiteral("Shortcuts reset to defaults.")
                          : QStringLiteral("Shortcuts not reset: the change could not be saved."));
}

int ShortcutsScreenModel::modifierFor(const QString &bindingId) const {
    return m_shortcuts ? int(m_shortcuts->modifierFor(bindingId)) : int(KeyModifier::noModifier);
}

bool ShortcutsScreenModel::shortcutAppliesNow(const QString &bindingId) const {
    // The namespace is spelled out because this method hides the free function of the same name;
    // an unqualified call would find the method and fail to compile.
    return m_shortcuts && corvanell::shortcutAppliesNow(*m_shortcuts, bindingId);
}

} // namespace corvanell
