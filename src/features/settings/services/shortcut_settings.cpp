/*
 * Resolves which modifier each click shortcut needs and tests it against the keys held. The user's
 * choices are a sparse list of overrides laid over a fixed catalogue, so a lookup tries the
 * override, then the default, then `noModifier`. A change replaces the whole list in memory and
 * signals it before the write begins, so readers see the new choice while the store is still
 * working; a refused write can bring the earlier list back.
 */
#include "features/settings/services/shortcut_settings.h"

#include "core/storage/json_store.h"

#include <QGuiApplication>
#include <QPointer>

namespace corvanell {

namespace {

// One stored override as read: the two texts, unchecked.
struct StoredOverride {
    QString id;
    QString modifier;
};

// Throws on a missing or non-text field, which `toString` would otherwise turn into an empty
// string. Whether the modifier's name is known is checked later, in the constructor.
StoredOverride readStored(const QJsonObject &json) {
    const QJsonValue id = json.value(QStringLiteral("id"));
    const QJsonValue modifier = json.value(QStringLiteral("modifier"));
    if (!id.isString() || !modifier.isString()) throw std::invalid_argument("id and modifier must be texts");
    return {id.toString(), modifier.toString()};
}

OrderedJson writeStored(const QPair<QString, KeyModifier> &entry) {
    OrderedJson json = OrderedJson::object();
    json["id"] = entry.first.toStdString();
    json["modifier"] = enumName(keyModifierNames, entry.second).toStdString();
    return json;
}

std::optional<KeyModifier> modifierNamed(const QString &name) {
    for (const auto &n : keyModifierNames)
        if (n.name == name) return n.value;
    return std::nullopt;
}

// The pointer leads into the static catalogue, so it stays valid after the call; null for an
// unknown id.
const KeyboardShortcutBinding *catalogueEntry(const QString &id) {
    for (const auto &binding : shortcutCatalogue())
        if (binding.id == id) return &binding;
    return nullptr;
}

qsizetype indexOf(const ShortcutOverrides &overrides, const QString &id) {
    for (qsizetype i = 0; i < overrides.size(); ++i)
        if (overrides.at(i).first == id) return i;
    return -1;
}

} // namespace

const QList<KeyboardShortcutBinding> &shortcutCatalogue() {
    static const QList<KeyboardShortcutBinding> catalogue{
        {QStringLiteral("canvas.delete_connection.modifier"), QStringLiteral("Delete connection"),
         QStringLiteral("Hold this modifier and click a connection line on the team canvas to delete it. Without the "
                        "modifier, clicking a line opens its types dialog (the existing behaviour)."),
         KeyModifier::alt},
        {QStringLiteral("hierarchy_canvas.multi_select.modifier"), QStringLiteral("Multi-select on hierarchy canvas"),
         QStringLiteral("Hold this modifier and click groups on the hierarchy canvas to add them to a "
                        "multi-selection. Without the modifier, clicking a group header collapses or expands it (the "
                        "existing behaviour)."),
         KeyModifier::ctrl},
    };
    return catalogue;
}

ShortcutsNotifier::ShortcutsNotifier(JsonStore &store, QObject *parent) : QObject(parent), m_store(store) {
    ShortcutOverrides loaded;
    for (const StoredOverride &stored : m_store.loadList(kStorageKey, &readStored)) {
        const std::optional<KeyModifier> modifier = modifierNamed(stored.modifier);
        if (!modifier) continue;  // a name of no modifier is dropped without a word
        // A repeated id keeps its first position and takes its last modifier: ctrl, then shift,
        // loads as one shift entry. Ids outside the catalogue are kept too.
        const qsizetype at = indexOf(loaded, stored.id);
        if (at >= 0) loaded[at].second = *modifier;
        else loaded.append({stored.id, *modifier});
    }
    m_overrides = std::move(loaded);
}

KeyModifier ShortcutsNotifier::modifierFor(const QString &bindingId) const {
    const qsizetype at = indexOf(m_overrides, bindingId);
    if (at >= 0) return m_overrides.at(at).second;
    if (const auto *entry = catalogueEntry(bindingId)) return entry->modifier;
    return KeyModifier::noModifier;
}

QList<KeyboardShortcutBinding> ShortcutsNotifier::resolveAll() const {
    QList<KeyboardShortcutBinding> out;
    // Copied by value, because the catalogue's own defaults must stay intact for `setModifier` to
    // compare with.
    for (KeyboardShortcutBinding binding : shortcutCatalogue()) {
        binding.modifier = modifierFor(binding.id);
        out.append(std::move(binding));
    }
    return out;
}

QCoro::Task<bool> ShortcutsNotifier::setModifier(QString bindingId, KeyModifier modifier) {
    const auto *entry = catalogueEntry(bindingId);
    const qsizetype at = indexOf(m_overrides, bindingId);
    ShortcutOverrides next = m_overrides;
    // Only departures from the default are stored. For a default of alt, choosing alt after shift
    // removes the entry; choosing it with no entry returns true without a signal or a write.
    if (entry && entry->modifier == modifier) {
        if (at < 0) co_return true;
        next.removeAt(at);
    } else {
        if (at >= 0 && m_overrides.at(at).second == modifier) co_return true;
        if (at >= 0) next[at].second = modifier;
        else next.append({bindingId, modifier});
    }
    // Copied before `publish` overwrites the member; `persist` then reads the new list from that
    // member, so this order matters.
    ShortcutOverrides previous = m_overrides;
    publish(std::move(next));
    QCoro::Task<bool> store = persist(std::move(previous));
    co_return co_await store;
}

QCoro::Task<bool> ShortcutsNotifier::resetAll() {
    if (m_overrides.isEmpty()) co_return true;
    ShortcutOverrides previous = m_overrides;
    publish({});
    QCoro::Task<bool> store = persist(std::move(previous));
    co_return co_await store;
}

void ShortcutsNotifier::publish(ShortcutOverrides next) {
    // Assigned before the signal, so a slot that calls `modifierFor` gets the new answer.
    m_overrides = std::move(next);
    Q_EMIT changed();
}

QCoro::Task<bool> ShortcutsNotifier::persist(ShortcutOverrides previous) {
    // The notifier may be destroyed while the write is pending, so members are touched afterwards
    // only if this is still set.
    QPointer<ShortcutsNotifier> self(this);
    // The list as it is now: a later change writes its own, later state.
    const ShortcutOverrides saving = m_overrides;
    QCoro::Task<bool> save = m_store.trySaveList(kStorageKey, ShortcutOverrides(saving), &writeStored);
    const bool stored = co_await save;
    // If shift is refused but ctrl was chosen meanwhile, the lists differ and ctrl stays.
    if (!stored && self && m_overrides == saving) publish(std::move(previous));
    co_return stored;
}

bool modifierHeldIn(KeyModifier modifier, Qt::KeyboardModifiers held) {
    switch (modifier) {
    case KeyModifier::noModifier: return true;
    case KeyModifier::alt: return held.testFlag(Qt::AltModifier);
    case KeyModifier::shift: return held.testFlag(Qt::ShiftModifier);
    // Control, or Meta (the Windows key).
    case KeyModifier::ctrl: return held.testFlag(Qt::ControlModifier) || held.testFlag(Qt::MetaModifier);
    }
    return false;
}

bool isModifierHeld(KeyModifier modifier) {
    if (modifier == KeyModifier::noModifier) return true;
    return modifierHeldIn(modifier, QGuiApplication::queryKeyboardModifiers());
}

// `noModifier` is ruled out first because `modifierHeldIn` answers true for it, which would fire a
// turned-off shortcut on a plain click. Extra keys don't matter: Alt+Shift satisfies alt.
bool shortcutApplies(const ShortcutsNotifier &shortcuts, const QString &bindingId, Qt::KeyboardModifiers held) {
    const KeyModifier modifier = shortcuts.modifierFor(bindingId);
    return modifier != KeyModifier::noModifier && modifierHeldIn(modifier, held);
}

// Queries the keyboard itself, for callers without an event's modifiers; an unknown id gives
// false.
bool shortcutAppliesNow(const ShortcutsNotifier &shortcuts, const QString &bindingId) {
    const KeyModifier modifier = shortcuts.modifierFor(bindingId);
    return modifier != KeyModifier::noModifier && isModifierHeld(modifier);
}

const Provider<ShortcutsNotifier> shortcutsProvider{"shortcuts", [](Ref &ref) {
    return std::make_unique<ShortcutsNotifier>(ref.read(jsonStoreProvider));
}};

} // namespace corvanell
