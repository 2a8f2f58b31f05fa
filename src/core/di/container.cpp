#include "core/di/container.h"

#include <algorithm>

namespace corvanell {

Container::Container(QObject *parent) : QObject(parent) {}

Container::~Container() { dispose(); }

bool Container::exists(const ProviderBase &p) const {
    return m_entries.contains(detail::EntryKey{&p, {}, false});
}

std::shared_ptr<void> Container::obtain(const detail::EntryKey &key,
                                        const std::function<std::shared_ptr<void>(Ref &)> &make) {
    if (auto it = m_entries.constFind(key); it != m_entries.constEnd()) return (*it)->value;
    if (m_creating.contains(key)) {
        throw ProviderCycleError(std::string("provider cycle through ") + key.provider->name());
    }
    m_creating.insert(key);
    Ref ref(*this, key);
    std::shared_ptr<void> value;
    try {
        value = make(ref);
    } catch (...) {
        m_creating.remove(key);
        throw;
    }
    m_creating.remove(key);

    auto entry = std::make_shared<Entry>();
    entry->value = value;
    entry->keep = std::move(ref.m_keep);
    entry->onDispose = std::move(ref.m_onDispose);
    entry->order = ++m_counter;
    m_entries.insert(key, entry);
    for (const auto &dep : ref.m_watches) {
        if (auto it = m_entries.find(dep); it != m_entries.end()) (*it)->watchers.insert(key);
    }
    return value;
}

void Ref::addWatch(const detail::EntryKey &dep) { m_watches.push_back(dep); }

void Container::invalidate(const ProviderBase &p) { invalidateKey(detail::EntryKey{&p, {}, false}); }

void Container::invalidateFamily(const ProviderBase &family) {
    QList<detail::EntryKey> members;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it.key().provider == &family && it.key().isFamily) members.append(it.key());
    }
    for (const auto &k : members) invalidateKey(k);
}

void Container::invalidateKey(const detail::EntryKey &key) {
    QSet<detail::EntryKey> seen;
    drop(key, seen);
}

void Container::drop(const detail::EntryKey &key, QSet<detail::EntryKey> &seen) {
    if (seen.contains(key)) return;
    seen.insert(key);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return;
    std::shared_ptr<Entry> entry = *it;
    Q_EMIT invalidated(QString::fromUtf8(key.provider->name()));
    m_entries.erase(it);
    for (const auto &w : std::as_const(entry->watchers)) drop(w, seen);
    for (auto &fn : entry->onDispose) fn();
}

void Container::dispose() {
    std::vector<std::pair<quint64, std::shared_ptr<Entry>>> all;
    all.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) all.emplace_back((*it)->order, *it);
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[order, entry] : all) {
        for (auto &fn : entry->onDispose) fn();
        entry->onDispose.clear();
    }
    m_entries.clear();
    // Newest first, so an entry goes before the dependencies it keeps alive.
    for (auto &[order, entry] : all) entry.reset();
}

} // namespace corvanell
