/*
 * Binds a container to a QML engine through a named child object of that engine, so the binding
 * ends with the engine. Setting, lending and reading share one lookup by name. The child holds its
 * target weakly, so a container destroyed early reads as none.
 */
#include "core/di/engine_container.h"

#include "core/di/container.h"

#include <QPointer>
#include <stdexcept>

namespace corvanell {

namespace {
const char kLinkName[] = "corvanell.container";

// A child of the engine pointing at its container.
class ContainerLink : public QObject {
public:
    ContainerLink(QObject &engine, Container &container) : QObject(&engine), target(&container) {
        setObjectName(QString::fromLatin1(kLinkName));
    }
    QPointer<Container> target;
};

ContainerLink *linkOf(const QObject *engine) {
    if (!engine) return nullptr;
    // Searches as plain QObject because ContainerLink has no Q_OBJECT of its own; the cast relies
    // on no other direct child using this name.
    return static_cast<ContainerLink *>(
        engine->findChild<QObject *>(QString::fromLatin1(kLinkName), Qt::FindDirectChildrenOnly));
}
} // namespace

void setEngineContainer(QObject &engine, Container &container) {
    if (auto *link = linkOf(&engine)) {
        // Setting the same container again is accepted, and so is replacing one that is gone.
        if (link->target && link->target != &container)
            throw std::logic_error("the engine already has a container");
        link->target = &container;
        return;
    }
    new ContainerLink(engine, container);
}

Container *lendEngineContainer(QObject &engine, Container *container) {
    ContainerLink *link = linkOf(&engine);
    Container *previous = link ? link->target.data() : nullptr;
    // With a null container the link stays, empty, and the next call fills it again.
    if (link)
        link->target = container;
    else if (container)
        new ContainerLink(engine, *container);
    return previous;
}

Container &engineContainer(const QObject *engine) {
    if (!engine) throw std::logic_error("not made by a QML engine: no container to read");
    ContainerLink *link = linkOf(engine);
    if (!link || !link->target) throw std::logic_error("the QML engine has no container (setEngineContainer)");
    return *link->target;
}

} // namespace corvanell
