#pragma once

#include "features/settings/services/shortcut_settings.h"
#include "shared/models/row_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;
class MessageBar;
class ShortcutsNotifier;

// What the shortcuts screen binds to: one row per catalogue shortcut with the
// modifier in force (an index into `modifierLabels`), the choice and the
// reset; and, for a canvas, the query made at the moment of a click.
class ShortcutsScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Roles: id, label, description, modifier. A choice changes its row
    // only, so the cards (and the focus on a segment) stay.
    Q_PROPERTY(corvanell::RowListModelBase *rows READ rows CONSTANT)
    // "None", "Alt", "Shift", "Ctrl": the segments, in modifier order.
    Q_PROPERTY(QStringList modifierLabels READ modifierLabels CONSTANT)
public:
    explicit ShortcutsScreenModel(QObject *parent = nullptr);
    explicit ShortcutsScreenModel(Container &container, QObject *parent = nullptr);
    ~ShortcutsScreenModel() override;

    void classBegin() override;
    void componentComplete() override {}

    RowListModel<KeyboardShortcutBinding> *rows() { return &m_rows; }
    static QStringList modifierLabels();

    // Records the choice (not awaited); the rows follow at once, and go back
    // with a message when the choice cannot be stored.
    Q_INVOKABLE void choose(const QString &bindingId, int modifier);
    QCoro::Task<> chooseTask(QString bindingId, KeyModifier modifier);
    // Clears every override, then says so (also when there was none), or
    // that it could not be stored (the overrides then stay).
    Q_INVOKABLE void resetAll();
    QCoro::Task<> resetAllTask();

    // The modifier in force for a binding, as an index into `modifierLabels`.
    Q_INVOKABLE int modifierFor(const QString &bindingId) const;
    // Whether a click on the binding's target runs the shortcut action now.
    Q_INVOKABLE bool shortcutAppliesNow(const QString &bindingId) const;

Q_SIGNALS:
    void rowsChanged();

private:
    void attach(Container &container);

    QPointer<Container> m_container;
    std::shared_ptr<ShortcutsNotifier> m_shortcuts;
    std::shared_ptr<MessageBar> m_messages;
    RowListModel<KeyboardShortcutBinding> m_rows{{
        {"id", [](const KeyboardShortcutBinding &b) { return b.id; }},
        {"label", [](const KeyboardShortcutBinding &b) { return b.label; }},
        {"description", [](const KeyboardShortcutBinding &b) { return b.description; }},
        {"modifier", [](const KeyboardShortcutBinding &b) { return int(b.modifier); }},
    }};
};

} // namespace corvanell
