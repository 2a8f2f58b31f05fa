/*
 * Keeps one process-wide table from preference key to scope, filled by the declare functions and
 * consulted when user keys are listed or a read is checked. Each access to the table holds its
 * mutex. The read check combines that table with the provider being built and a per-thread count
 * of live reads.
 */
#include "core/storage/stored_keys.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>

namespace corvanell {

namespace {
struct Registry {
    QMutex mutex;
    QHash<QString, Scope> keys;
};

// Built on first call, so declarations made during static initialisation find the table ready
// whatever order the source files initialise in.
Registry &registry() {
    static Registry r;
    return r;
}

QString declare(QString key, Scope scope) {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.keys.constFind(key);
    // A key declared both ways is a programming error the user would pay for
    // (kept by one, wiped by the other): per-user wins, so nothing leaks.
    if (it == r.keys.constEnd() || scope == Scope::user) r.keys.insert(key, scope);
    return key;
}
} // namespace

QString declareUserKey(QString key) { return declare(std::move(key), Scope::user); }
QString declareDeviceKey(QString key) { return declare(std::move(key), Scope::device); }

QStringList declaredUserKeys() {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList out;
    for (auto it = r.keys.cbegin(); it != r.keys.cend(); ++it)
        if (it.value() == Scope::user) out << it.key();
    // QHash iterates in no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<Scope> declaredKeyScope(const QString &key) {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.keys.constFind(key);
    if (it == r.keys.constEnd()) return std::nullopt;
    return *it;
}

namespace {
// A count rather than a flag, so nested LiveUserKeyRead objects work: the exemption ends when the
// outermost one on this thread is destroyed.
thread_local int t_liveReads = 0;
} // namespace

LiveUserKeyRead::LiveUserKeyRead() { ++t_liveReads; }
LiveUserKeyRead::~LiveUserKeyRead() { --t_liveReads; }

// Checks run cheapest first, and the table is locked only for a device-wide build. An undeclared
// key yields nullopt, which never equals Scope::user, so it passes.
void checkUserKeyRead(const QString &key) {
    if (t_liveReads > 0) return;
    const ProviderBase *builder = Container::providerBeingBuilt();
    if (!builder || builder->isPerUser()) return;
    if (declaredKeyScope(key) == Scope::user)
        throw UserScopeError(std::string("device-wide provider ") + builder->name() + " reads per-user key " +
                             key.toStdString() + "; declare it perUser");
}

} // namespace corvanell
