#pragma once

#include "features/agents/services/browser/browser_backend.h"

#include <QList>
#include <QUrl>
#include <functional>

namespace corvanell::test {

// A web view that answers from the test: each load is recorded and reported
// to `onLoad`; scripts answer with `scriptResult`; `gone` makes every call
// fail as a view whose native side has gone.
class FakeBrowserController final : public BrowserController {
public:
    QList<QUrl> loads;
    QStringList scripts;
    std::function<void(const QUrl &)> onLoad;
    QVariant scriptResult;
    QByteArray png;
    bool gone = false;

    void load(const QUrl &url) override {
        if (gone) throw BrowserViewGone("no handler for the call");
        loads.append(url);
        if (onLoad) onLoad(url);
    }
    QString title() const override { return {}; }
    QCoro::Task<QVariant> runScript(QString script) override {
        if (gone) throw BrowserViewGone("no handler for the call");
        scripts.append(script);
        QVariant answer = scriptResult;  // co_return moves from an lvalue
        co_return answer;
    }
    QCoro::Task<QByteArray> screenshot() override {
        if (gone) throw BrowserViewGone("no handler for the call");
        QByteArray picture = png;
        co_return picture;
    }
    void back() override {}
    void forward() override {}
    void stop() override {}
    void reload() override {}
};

} // namespace corvanell::test
