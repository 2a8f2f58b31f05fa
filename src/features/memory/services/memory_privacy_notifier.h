/*
 * Keeps the memory switches as one in-memory value, so code that gates a memory feature can check
 * them synchronously instead of reading the store. The provider at the end builds the object with
 * the JSON store and is declared per user.
 */
#pragma once

#include "core/storage/stored_keys.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "features/memory/models/memory_privacy.h"

#include <QObject>

namespace corvanell {

// The memory switches, loaded from "notifier.memory_privacy.v1" at creation
// and saved whole (without waiting) on every effective change.
class MemoryPrivacyNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("notifier.memory_privacy.v1"));

    explicit MemoryPrivacyNotifier(JsonStore &store, QObject *parent = nullptr);

    // The reference points into this object: copy the value before holding it across a suspension.
    const MemoryPrivacy &state() const { return m_state; }
    void setIndexingDisabled(const QString &agentId, bool disabled);
    void setUserModelDisabled(bool disabled);

Q_SIGNALS:
    void changed();

private:
    void save();

    // Held by reference, so the store must outlive this object.
    JsonStore &m_store;
    MemoryPrivacy m_state;
};

inline const Provider<MemoryPrivacyNotifier> memoryPrivacyProvider{"memoryPrivacy", perUser, [](Ref &ref) {
    return std::make_unique<MemoryPrivacyNotifier>(ref.read(jsonStoreProvider));
}};

} // namespace corvanell
