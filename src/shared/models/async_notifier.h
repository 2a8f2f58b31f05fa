#pragma once

#include "core/utils/detach.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A value that is loading, loaded, or failed with an error text.
template <class T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_value = std::move(value);
        return v;
    }
    static AsyncValue failure(QString error) {
        AsyncValue v;
        v.m_error = std::move(error);
        return v;
    }

    bool isLoading() const { return !m_value && !m_error; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error.has_value(); }
    // The value when loaded, else nullptr.
    const T *value() const { return m_value ? &*m_value : nullptr; }
    QString error() const { return m_error.value_or(QString()); }

private:
    std::optional<T> m_value;
    std::optional<QString> m_error;
};

// The signals and properties every asynchronous notifier shares, so that
// screens and derived state can follow any of them.
class AsyncNotifierBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
public:
    using QObject::QObject;
    virtual bool isLoading() const = 0;
    virtual QString errorText() const = 0;

Q_SIGNALS:
    // A new state (loading, data or error) was published.
    void stateChanged();
};

// A notifier whose state is built by an asynchronous `build`. `refresh()`
// rebuilds it (the state the rest of the system calls "invalidated"); when
// two rebuilds overlap, the newer one wins. The old value stays visible until
// the new one arrives.
template <class T>
class AsyncNotifier : public AsyncNotifierBase {
public:
    using AsyncNotifierBase::AsyncNotifierBase;

    const AsyncValue<T> &state() const { return m_state; }
    bool isLoading() const override { return m_state.isLoading(); }
    QString errorText() const override { return m_state.error(); }

    // Starts a rebuild and returns at once (a build that does not suspend has
    // already published its state by then).
    void refresh() { detach(reload(), "AsyncNotifier"); }

    // A rebuild that completes once its state is published.
    QCoro::Task<> reload() {
        QPointer<AsyncNotifierBase> self(this);
        const quint64 generation = ++m_generation;
        AsyncValue<T> next;
        try {
            next = AsyncValue<T>::data(co_await build());
        } catch (const std::exception &e) {
            next = AsyncValue<T>::failure(QString::fromUtf8(e.what()));
        } catch (...) {  // becomes the notifier's failure state
            next = AsyncValue<T>::failure(QStringLiteral("unknown error"));
        }
        if (!self || generation != m_generation) co_return;
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

protected:
    // Gives the value; may throw, which shows as the error state.
    virtual QCoro::Task<T> build() = 0;

private:
    AsyncValue<T> m_state;
    quint64 m_generation = 0;
};

} // namespace corvanell
