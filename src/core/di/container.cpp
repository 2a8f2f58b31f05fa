#include "core/di/container.h"

#include <QThread>
#include <QtGlobal>
#include <algorithm>

namespace corvanell {

namespace detail {

void Disposal::runCallbacks() noexcept {
    for (auto &fn : onDispose) {
        try {
            fn();
        } catch (const std::exception &e) {
            qWarning("dispose callback failed: %s", e.what());
        } catch (...) {  // one failing callback must not skip the others
            qWarning("dispose callback failed");
        }
    }
    onDispose.clear();
}

void Disposal::releaseDependencies() noexcept {
    while (!keep.empty()) keep.pop_back();
}

} // namespace detail

namespace {
// The factory running on this thread (innermost), for the scope check.
thread_local Ref *t_building = nullptr;
} // namespace

Container::Container(QObject *parent) : QObject(parent) {}

const ProviderBase *Container::providerBeingBuilt() {
    return t_building ? t_building->m_self.provider : nullptr;
}

Container::~Container() { dispose(); }

bool Container::exists(const ProviderBase &p) const {
    return m_entries.contains(detail::EntryKey{&p, {}, false});
}

void Container::checkThread(const detail::EntryKey &key) const {
    if (QThread::currentThread() != thread())
        qFatal("Container: %s read from a thread other than the container's own", key.provider->name());
}

std::shared_ptr<void> Container::obtain(const detail::EntryKey &key,
                                        const std::function<std::shared_ptr<void>(Ref &)> &make) {
    checkThread(key);
    if (m_disposed) throw ContainerDisposedError(std::string("read after dispose: ") + key.provider->name());
    if (Ref *builder = t_building; builder && &builder->m_container == this) {
        const bool watched = builder->takeWatchMark();
        if (key.provider->isPerUser() && !builder->m_self.provider->isPerUser() && !watched)
            throw UserScopeError(std::string("device-wide provider ") + builder->m_self.provider->name() +
                                 " reads per-user " + key.provider->name() +
                                 " without watching it; declare it perUser or watch the dependency");
    }
    if (auto it = m_entries.constFind(key); it != m_entries.constEnd()) return (*it)->value;
    if (m_creating.contains(key)) {
        throw ProviderCycleError(std::string("provider cycle through ") + key.provider->name());
    }
    m_creating.insert(key);
    Ref ref(*this, key);
    std::shared_ptr<void> value;
    Ref *const outer = t_building;
    t_building = &ref;
    try {
        value = make(ref);
    } catch (...) {  // undone, then rethrown
        t_building = outer;
        m_creating.remove(key);
        throw;
    }
    t_building = outer;
    m_creating.remove(key);

    auto entry = std::make_shared<Entry>();
    entry->value = value;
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

QStringList Container::invalidateUserScope() {
    // Every per-user entry and its watchers leave the container before any
    // slot hears of it: a slot that reads again while a later one were still
    // in place would build on the previous user's instance.
    QList<detail::EntryKey> keys;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it.key().provider->isPerUser()) collect(it.key(), keys);
    QStringList names;
    for (const auto &k : std::as_const(keys))
        if (k.provider->isPerUser())
            names << QString::fromUtf8(k.provider->name()) + (k.isFamily ? u'(' + k.arg + u')' : QString());
    dropAndTell(keys);
    return names;
}

void Container::collect(const detail::EntryKey &key, QList<detail::EntryKey> &out) {
    if (out.contains(key) || !m_entries.contains(key)) return;
    out.append(key);
    const QSet<detail::EntryKey> watchers = m_entries.value(key)->watchers;
    for (const auto &w : watchers) collect(w, out);
}

void Container::invalidateKey(const detail::EntryKey &key) {
    QList<detail::EntryKey> keys;
    collect(key, keys);
    dropAndTell(keys);
}

void Container::dropAndTell(const QList<detail::EntryKey> &keys) {
    // Erase the entries first, then tell: a slot that reads again builds new
    // instances. The dropped instances go when their last holder lets go
    // (here, unless someone else holds them).
    std::vector<std::shared_ptr<Entry>> dropped;
    dropped.reserve(size_t(keys.size()));
    for (const auto &k : keys) dropped.push_back(m_entries.take(k));
    for (const auto &k : keys) Q_EMIT invalidated(k.provider, k.isFamily ? k.arg : QString());
    // Watchers (created later) before what they watched.
    std::sort(dropped.begin(), dropped.end(), [](const auto &a, const auto &b) { return a->order > b->order; });
    for (auto &entry : dropped) entry.reset();
}

void Container::dispose() {
    m_disposed = true;
    std::vector<std::shared_ptr<Entry>> all;
    all.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) all.push_back(*it);
    m_entries.clear();
    // Newest first: an entry goes before the older ones it depends on (which
    // it keeps alive in any case until it is gone).
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a->order > b->order; });
    for (auto &entry : all) entry.reset();
}

} // namespace corvanell
