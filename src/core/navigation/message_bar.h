#pragma once

#include "core/di/container.h"

#include <QObject>
#include <QString>

namespace corvanell {

// The app-wide transient message bar. Services post short sentences here
// without a screen; the root view shows them at the bottom of the window.
class MessageBar : public QObject {
    Q_OBJECT
public:
    void show(const QString &text) {
        m_last = text;
        Q_EMIT messageRequested(text);
    }
    QString lastMessage() const { return m_last; }
Q_SIGNALS:
    void messageRequested(const QString &text);

private:
    QString m_last;
};

inline const Provider<MessageBar> messageBarProvider{"messageBar", [](Ref &) {
    return std::make_unique<MessageBar>();
}};

} // namespace corvanell
