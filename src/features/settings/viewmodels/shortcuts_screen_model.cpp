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
        m_rows.sync(m_shortcuts->resolveAll(), [](const KeyboardShortcutBinding &b) { return b.id; });
    };
    connect(m_shortcuts.get(), &ShortcutsNotifier::changed, this, [this, sync] {
        sync();
        Q_EMIT rowsChanged();
    });
    sync();
}

QStringList ShortcutsScreenModel::modifierLabels() {
    return {QStringLiteral("None"), QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral("Ctrl")};
}

void ShortcutsScreenModel::choose(const QString &bindingId, int modifier) {
    if (!m_shortcuts || modifier < int(KeyModifier::noModifier) || modifier > int(KeyModifier::ctrl)) return;
    detach(m_shortcuts->setModifier(bindingId, KeyModifier(modifier)), "Shortcuts");
}

void ShortcutsScreenModel::resetAll() { detach(resetAllTask(), "Shortcuts"); }

QCoro::Task<> ShortcutsScreenModel::resetAllTask() {
    if (!m_shortcuts) co_return;
    QPointer self = this;
    auto shortcuts = m_shortcuts;
    auto messages = m_messages;
    co_await shortcuts->resetAll();
    if (!self) co_return;
    messages->show(QStringLiteral("Shortcuts reset to defaults."));
}

int ShortcutsScreenModel::modifierFor(const QString &bindingId) const {
    return m_shortcuts ? int(m_shortcuts->modifierFor(bindingId)) : int(KeyModifier::noModifier);
}

bool ShortcutsScreenModel::shortcutAppliesNow(const QString &bindingId) const {
    return m_shortcuts && corvanell::shortcutAppliesNow(*m_shortcuts, bindingId);
}

} // namespace corvanell
