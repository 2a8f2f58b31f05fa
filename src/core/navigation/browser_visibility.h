#pragma once

#include "core/di/container.h"

#include <QObject>

namespace corvanell {

// Whether the persistent browser overlay above every page is shown. The
// drawer's "Browser" row shows it; the overlay's own close hides it. The
// location does not change either way.
class BrowserVisibility : public QObject {
    Q_OBJECT
public:
    bool visible() const { return m_visible; }
    void setVisible(bool visible) {
        if (visible == m_visible) return;
        m_visible = visible;
        Q_EMIT visibleChanged();
    }
Q_SIGNALS:
    void visibleChanged();

private:
    bool m_visible = false;
};

inline const Provider<BrowserVisibility> browserVisibleProvider{"browserVisible", [](Ref &) {
    return std::make_unique<BrowserVisibility>();
}};

} // namespace corvanell
