#pragma once

#include "core/di/container.h"
#include "core/storage/json_readers.h"
#include "core/storage/stored_keys.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <array>
#include <qcoro/qcorotask.h>

namespace corvanell {

class JsonStore;

// The modifier a click shortcut wants held; `noModifier` turns it off.
enum class KeyModifier { noModifier, alt, shift, ctrl };

inline constexpr std::array<EnumName<KeyModifier>, 4> keyModifierNames{{
    {KeyModifier::noModifier, u"noModifier"},
    {KeyModifier::alt, u"alt"},
    {KeyModifier::shift, u"shift"},
    {KeyModifier::ctrl, u"ctrl"},
}};

// One modifier-click shortcut: in the catalogue its default modifier, in
// `resolveAll` the one in force.
struct KeyboardShortcutBinding {
    QString id;
    QString label;
    QString description;
    KeyModifier modifier = KeyModifier::noModifier;
};

// The two shortcuts of the canvases, in screen order. Fixed by the program.
const QList<KeyboardShortcutBinding> &shortcutCatalogue();

// The user's choices, in the order they were first made.
using ShortcutOverrides = QList<QPair<QString, KeyModifier>>;

// The modifier the user chose for each shortcut, kept on the device (not the
// account) under "settings.shortcuts.v1". Loaded before the constructor
// returns; each change publishes a new override list at once, then stores it.
class ShortcutsNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareDeviceKey(QStringLiteral("settings.shortcuts.v1"));

    explicit ShortcutsNotifier(JsonStore &store, QObject *parent = nullptr);

    const ShortcutOverrides &overrides() const { return m_overrides; }

    // The override, else the catalogue's default, else `noModifier`.
    KeyModifier modifierFor(const QString &bindingId) const;
    // Every catalogue entry with the modifier in force; overrides of other ids are not listed.
    QList<KeyboardShortcutBinding> resolveAll() const;

    // Choosing a binding's default removes its override; a choice that changes
    // nothing writes nothing. Completes once stored, with whether it was (a
    // change that writes nothing counts as stored); a refused write is logged
    // by the store and puts the previous choices back in force, unless a later
    // change has replaced them meanwhile.
    QCoro::Task<bool> setModifier(QString bindingId, KeyModifier modifier);
    QCoro::Task<bool> resetAll();

Q_SIGNALS:
    void changed();

private:
    void publish(ShortcutOverrides next);
    // Stores the choices in force; on a refused write publishes `previous`
    // again if nothing changed meanwhile. Completes with whether it stored.
    QCoro::Task<bool> persist(ShortcutOverrides previous);

    JsonStore &m_store;
    ShortcutOverrides m_overrides;
};

// Whether the keys in `held` count as `modifier` held (`noModifier`: always).
bool modifierHeldIn(KeyModifier modifier, Qt::KeyboardModifiers held);
// The same over the keyboard's state at this moment.
bool isModifierHeld(KeyModifier modifier);
// What a canvas asks at the moment of a click: true runs the shortcut
// action, false the plain click action (always false for a shortcut set to
// no modifier, whatever is held).
bool shortcutApplies(const ShortcutsNotifier &shortcuts, const QString &bindingId, Qt::KeyboardModifiers held);
bool shortcutAppliesNow(const ShortcutsNotifier &shortcuts, const QString &bindingId);

extern const Provider<ShortcutsNotifier> shortcutsProvider;

} // namespace corvanell
