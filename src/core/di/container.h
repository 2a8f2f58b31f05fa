#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace corvanell {

class Container;
class Ref;

// Whose data an instance holds. A device-wide instance lives as long as the
// container; a per-user one holds one signed-in user's data (loaded from
// per-user stored keys, the keyring or other per-user instances) and is
// dropped at every user switch (`Container::invalidateUserScope`).
enum class Scope { device, user };
inline constexpr Scope perUser = Scope::user;

// A device-wide provider that reads a per-user one (or a per-user stored
// key) while it is built would keep the previous user's data after a switch.
// Such a provider must either be declared `perUser` itself or `watch` what it
// depends on; the container refuses anything else with this error.
class UserScopeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Common part of providers and families: a name for logs and errors, an
// identity (the object's address) that `invalidated` names, and its scope.
class ProviderBase {
public:
    explicit ProviderBase(const char *name, Scope scope = Scope::device) : m_name(name), m_scope(scope) {}
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;
    const char *name() const { return m_name; }
    bool isPerUser() const { return m_scope == Scope::user; }

private:
    const char *m_name;
    Scope m_scope;
};

// A named provider of one T, declared once beside the type it makes:
//   inline const Provider<JsonStore> jsonStoreProvider{"jsonStore", [](Ref &ref) {...}};
template <class T>
class Provider : public ProviderBase {
public:
    using Type = T;
    using Factory = std::function<std::unique_ptr<T>(Ref &)>;
    Provider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}
    Provider(const char *name, Scope scope, Factory factory)
        : ProviderBase(name, scope), m_factory(std::move(factory)) {}
    const Factory &factory() const { return m_factory; }

private:
    Factory m_factory;
};

// A type that can key a family: text, a whole number, or a type with its own
// `QString familyKey() const` that gives different texts for different values.
// Anything else is refused at compile time: two arguments must never share an
// entry because they print alike.
template <class A>
concept FamilyArgument = std::is_convertible_v<A, QString> || std::is_integral_v<A> || requires(const A &a) {
    { a.familyKey() } -> std::same_as<QString>;
};

// How a family argument becomes part of an entry's key.
template <FamilyArgument A>
QString familyKeyOf(const A &arg) {
    if constexpr (std::is_convertible_v<A, QString>) {
        return QString(arg);
    } else if constexpr (std::is_integral_v<A>) {
        return QString::number(arg);
    } else {
        return arg.familyKey();
    }
}

// A family of providers keyed by an argument (an agent id, say).
template <class T, FamilyArgument Arg>
class Family : public ProviderBase {
public:
    using Type = T;
    using Factory = std::function<std::unique_ptr<T>(Ref &, const Arg &)>;
    Family(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}
    Family(const char *name, Scope scope, Factory factory) : ProviderBase(name, scope), m_factory(std::move(factory)) {}
    const Factory &factory() const { return m_factory; }

private:
    Factory m_factory;
};

class ProviderCycleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ContainerDisposedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace detail {
struct EntryKey {
    const ProviderBase *provider = nullptr;
    QString arg;
    bool isFamily = false;
    bool operator==(const EntryKey &o) const {
        return provider == o.provider && arg == o.arg && isFamily == o.isFamily;
    }
};
inline size_t qHash(const EntryKey &k, size_t seed = 0) {
    return ::qHash(quintptr(k.provider), seed) ^ ::qHash(k.arg, seed) ^ size_t(k.isFamily);
}

// What an entry's instance takes with it when its last holder lets go: its
// dispose callbacks run, then the instance is deleted, then the dependencies
// it kept are released (newest first).
struct Disposal {
    std::vector<std::shared_ptr<void>> keep;
    std::vector<std::function<void()>> onDispose;
    void runCallbacks() noexcept;
    void releaseDependencies() noexcept;
};

// The finished instance of an entry, owning what its factory read (defined
// below, once `Ref` is complete).
template <class T>
std::shared_ptr<void> adopt(Ref &ref, std::unique_ptr<T> value);

template <class T>
std::shared_ptr<void> makeHolder(std::unique_ptr<T> value, Disposal disposal) {
    T *raw = value.release();
    return std::shared_ptr<void>(static_cast<void *>(raw), [d = std::move(disposal)](void *p) mutable {
        d.runCallbacks();
        delete static_cast<T *>(p);
        d.releaseDependencies();
    });
}
} // namespace detail

// The state container: owns every service, repository and view-model state,
// created lazily on first read. Invalidating an entry drops it (its watchers
// too) so that the next read builds it anew. Entries that only `read` another
// keep that instance alive, so references taken at creation never dangle.
//
// Lifetimes: an instance is disposed (its `onDispose` callbacks, then the
// instance itself, then the dependencies it kept) when its last holder lets
// go: the container, an entry that read it, or a `hold` pointer. Invalidation
// therefore never closes an instance under its readers; it only makes the next
// read build a new one. `dispose()` releases the entries newest first.
//
// The container belongs to the thread that made it; a read from any other
// thread is a programming error and ends the process. A read after
// `dispose()` throws `ContainerDisposedError`.
class Container : public QObject {
    Q_OBJECT
public:
    explicit Container(QObject *parent = nullptr);
    ~Container() override;

    template <class T>
    T &read(const Provider<T> &p) { return *hold(p); }

    template <class T>
    std::shared_ptr<T> hold(const Provider<T> &p) {
        return std::static_pointer_cast<T>(obtain(detail::EntryKey{&p, {}, false}, [&](Ref &ref) {
            if (auto it = m_overrides.find(&p); it != m_overrides.end()) {
                auto &f = std::any_cast<const typename Provider<T>::Factory &>(*it);
                return detail::adopt<T>(ref, f(ref));
            }
            return detail::adopt<T>(ref, p.factory()(ref));
        }));
    }

    template <class T, class A>
    T &read(const Family<T, A> &f, const A &arg) { return *hold(f, arg); }

    template <class T, class A>
    std::shared_ptr<T> hold(const Family<T, A> &f, const A &arg) {
        return std::static_pointer_cast<T>(
            obtain(detail::EntryKey{&f, familyKeyOf(arg), true},
                   [&](Ref &ref) { return detail::adopt<T>(ref, f.factory()(ref, arg)); }));
    }

    // Whether the entry currently exists (without creating it).
    bool exists(const ProviderBase &p) const;
    template <class T, class A>
    bool exists(const Family<T, A> &f, const A &arg) const {
        return m_entries.contains(detail::EntryKey{&f, familyKeyOf(arg), true});
    }

    // Drops the entry and, recursively, every entry that watches it.
    void invalidate(const ProviderBase &p);
    template <class T, class A>
    void invalidate(const Family<T, A> &f, const A &arg) {
        invalidateKey(detail::EntryKey{&f, familyKeyOf(arg), true});
    }
    // Drops every member of a family.
    void invalidateFamily(const ProviderBase &family);
    // Drops every entry of a provider or family declared `perUser` (and,
    // as always, whatever watches them): after a user switch nothing of the
    // previous user stays in force. All of them are gone before the first
    // `invalidated`, so a slot that reads again never meets one of the
    // previous user's. Returns the names of the dropped per-user entries.
    QStringList invalidateUserScope();

    // The provider whose instance is being built on this thread right now
    // (innermost), if any. Stores use it to refuse a per-user key to a
    // device-wide provider's factory.
    static const ProviderBase *providerBeingBuilt();

    // Replaces a provider's factory; must happen before its first read.
    template <class T>
    void overrideWith(const Provider<T> &p, typename Provider<T>::Factory factory) {
        if (exists(p)) throw std::logic_error(std::string("override after first read: ") + p.name());
        m_overrides[&p] = std::move(factory);
    }

    // Drops every entry, newest first; each instance is disposed once its
    // last holder lets go. Later reads throw.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // Emitted for each dropped entry after all of them are gone, so a slot
    // that reads again gets a new instance. `familyKey` is the family
    // argument's key (`familyKeyOf`), empty for a plain provider.
    void invalidated(const corvanell::ProviderBase *provider, const QString &familyKey);

private:
    friend class Ref;
    struct Entry {
        std::shared_ptr<void> value;     // owns the instance's dependencies and dispose callbacks
        QSet<detail::EntryKey> watchers;  // entries to drop with this one
        quint64 order = 0;
    };

    std::shared_ptr<void> obtain(const detail::EntryKey &key,
                                 const std::function<std::shared_ptr<void>(Ref &)> &make);
    void invalidateKey(const detail::EntryKey &key);
    // Takes the entries out, emits `invalidated` for each, then releases them.
    void dropAndTell(const QList<detail::EntryKey> &keys);
    void collect(const detail::EntryKey &key, QList<detail::EntryKey> &out);
    void checkThread(const detail::EntryKey &key) const;

    QHash<detail::EntryKey, std::shared_ptr<Entry>> m_entries;
    QHash<const ProviderBase *, std::any> m_overrides;
    QSet<detail::EntryKey> m_creating;
    quint64 m_counter = 0;
    bool m_disposed = false;
};

// Handed to a factory while its entry is being built.
class Ref {
public:
    Ref(Container &c, detail::EntryKey self) : m_container(c), m_self(std::move(self)) {}

    // A dependency that does not rebuild this entry when it changes.
    template <class T>
    T &read(const Provider<T> &p) { return *keep(m_container.hold(p)); }
    template <class T, class A>
    T &read(const Family<T, A> &f, const A &arg) { return *keep(m_container.hold(f, arg)); }

    // A dependency whose invalidation drops this entry too.
    template <class T>
    T &watch(const Provider<T> &p) {
        auto value = watching([&] { return m_container.hold(p); });
        addWatch(detail::EntryKey{&p, {}, false});
        return *keep(std::move(value));
    }
    template <class T, class A>
    T &watch(const Family<T, A> &f, const A &arg) {
        auto value = watching([&] { return m_container.hold(f, arg); });
        addWatch(detail::EntryKey{&f, familyKeyOf(arg), true});
        return *keep(std::move(value));
    }

    // Runs just before the instance is deleted: when its last holder lets go
    // after an invalidation, or at the container's disposal.
    void onDispose(std::function<void()> fn) { m_disposal.onDispose.push_back(std::move(fn)); }

    Container &container() { return m_container; }

private:
    friend class Container;
    template <class T>
    friend std::shared_ptr<void> detail::adopt(Ref &ref, std::unique_ptr<T> value);
    template <class T>
    std::shared_ptr<T> keep(std::shared_ptr<T> v) {
        m_disposal.keep.push_back(v);
        return v;
    }
    void addWatch(const detail::EntryKey &dep);
    // Runs `get` with the next lookup marked as a watch (allowed across scopes).
    template <class F>
    auto watching(F &&get) {
        m_nextIsWatch = true;
        struct Reset {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{m_nextIsWatch};
        return get();
    }
    bool takeWatchMark() {
        const bool mark = m_nextIsWatch;
        m_nextIsWatch = false;
        return mark;
    }

    Container &m_container;
    bool m_nextIsWatch = false;
    detail::EntryKey m_self;
    detail::Disposal m_disposal;
    std::vector<detail::EntryKey> m_watches;
};

template <class T>
std::shared_ptr<void> detail::adopt(Ref &ref, std::unique_ptr<T> value) {
    return makeHolder<T>(std::move(value), std::move(ref.m_disposal));
}

// Calls `retire` once the container stops giving `instance` for `p` (its
// entry invalidated, alone or with the user's scope), even while holders keep
// the instance alive: work still in flight on it (a sign-in waiting for the
// browser) can then stop writing for a user who has gone. Called from the
// provider's factory with the instance it is about to return; `retire` may
// run more than once.
template <class T>
    requires std::derived_from<T, QObject>
void onEntryDropped(Container &c, const Provider<T> &p, T *instance, std::function<void()> retire) {
    QObject::connect(&c, &Container::invalidated, instance,
                     [&c, &p, instance, retire = std::move(retire)](const ProviderBase *provider, const QString &) {
                         if (provider != &p) return;
                         // A slot before this one may have built the next instance already.
                         if (c.exists(p) && c.hold(p).get() == instance) return;
                         retire();
                     });
}

} // namespace corvanell
