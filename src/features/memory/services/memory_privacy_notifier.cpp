/*
 * Holds the memory privacy settings, loaded once at construction, with defaults when nothing is
 * loaded. Each setter replaces the whole state, then signals and saves; setting a value already in
 * force does neither.
 */
#include "features/memory/services/memory_privacy_notifier.h"

#include "core/utils/detach.h"

namespace corvanell {

MemoryPrivacyNotifier::MemoryPrivacyNotifier(JsonStore &store, QObject *parent) : QObject(parent), m_store(store) {
    m_state = m_store.loadObject(kStorageKey, &MemoryPrivacy::fromJson).value_or(MemoryPrivacy{});
}

void MemoryPrivacyNotifier::setIndexingDisabled(const QString &agentId, bool disabled) {
    if (m_state.isIndexingDisabled(agentId) == disabled) return;
    m_state = m_state.withIndexingDisabled(agentId, disabled);
    save();
}

void MemoryPrivacyNotifier::setUserModelDisabled(bool disabled) {
    if (m_state.userModelDisabled == disabled) return;
    m_state = m_state.withUserModelDisabled(disabled);
    save();
}

void MemoryPrivacyNotifier::save() {
    // Listeners are told before the detached write starts, so they do not wait for storage.
    Q_EMIT changed();
    detach(m_store.saveObject(kStorageKey, m_state, [](const MemoryPrivacy &p) { return p.toJson(); }),
           "MemoryPrivacy");
}

} // namespace corvanell
