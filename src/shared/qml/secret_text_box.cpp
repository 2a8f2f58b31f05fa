/*
 * Presents a wrapped text input to assistive tools as one editable text, giving out the input's
 * displayText rather than its text, so a masked entry is read as its mask. The accessible object
 * keeps no state and asks the box anew on each query, and the box in turn reads the input's
 * properties by name. Changes travel the other way: the input's signals reach announceShownText,
 * which compares with m_announced, the last text reported, and sends an update event. Until
 * setInput has been given an item, the readers answer with empty or zero values.
 */
#include "shared/qml/secret_text_box.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

#include <utility>

namespace corvanell {

namespace {

// The accessible face of a SecretTextBox: an editable text whose text is the
// box's shown text.
class SecretTextBoxAccessible : public QAccessibleObject,
                                public QAccessibleTextInterface,
                                public QAccessibleActionInterface {
public:
    explicit SecretTextBoxAccessible(SecretTextBox *box) : QAccessibleObject(box) {}

    // The cast holds because the factory below creates this object only after matching the class
    // name.
    SecretTextBox *box() const { return static_cast<SecretTextBox *>(object()); }
    QQuickItem *input() const { return box() ? box()->input() : nullptr; }

    QWindow *window() const override { return box()->window(); }

    // The nearest accessible item above, or the window at the top.
    QAccessibleInterface *parent() const override {
        // Walks up past items that have no accessible interface. The window's content item is
        // answered with the window's own interface, and a box outside any window that finds no
        // accessible ancestor gets null.
        QQuickWindow *window = box()->window();
        QQuickItem *top = window ? window->contentItem() : nullptr;
        for (QQuickItem *p = box()->parentItem(); p; p = p->parentItem()) {
            if (p == top) return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(p)) return iface;
        }
        return nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return box()->accessibleText("name");
        case QAccessible::Description: return box()->accessibleText("description");
        case QAccessible::Value: return box()->shownText();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override {
        SecretTextBox *b = box();
        if (!b->window() || !b->isVisible()) return {};
        // The scene position is rounded to a whole pixel before the global mapping, while width
        // and height are truncated: 120.7 wide is reported as 120.
        const QPoint topLeft = b->window()->mapToGlobal(b->mapToScene(QPointF(0, 0)).toPoint());
        return QRect(topLeft, QSize(int(b->width()), int(b->height())));
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        SecretTextBox *b = box();
        s.focusable = true;
        s.focused = b->hasActiveFocus();
        s.editable = true;
        s.passwordEdit = b->hidesText();
        s.readOnly = input() && input()->property("readOnly").toBool();
        s.disabled = !b->isEnabled();
        s.invisible = !b->isVisible();
        s.offscreen = !b->window();
        return s;
    }
    // Each cast picks out the matching base subobject. With several bases their addresses differ,
    // so returning plain `this` as void* would hand the caller the wrong one.
    void *interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface *>(this);
        return QAccessibleObject::interface_cast(t);
    }

    // The text, as shown.
    QString text(int startOffset, int endOffset) const override {
        // The end offset is exclusive: with "abcdef" shown, 2 to 5 becomes mid(2, 3), which is
        // "cde".
        return box()->shownText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(box()->shownText().size()); }
    int cursorPosition() const override { return input() ? input()->property("cursorPosition").toInt() : 0; }
    void setCursorPosition(int position) override {
        if (input()) input()->setProperty("cursorPosition", position);
    }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
        // Both offsets are already zeroed here, so an unknown index or a missing input yields the
        // empty range 0 to 0.
        if (selectionIndex != 0 || !input()) return;
        *startOffset = input()->property("selectionStart").toInt();
        *endOffset = input()->property("selectionEnd").toInt();
    }
    int selectionCount() const override {
        int start = 0, end = 0;
        selection(0, &start, &end);
        // Equal ends mean a bare cursor: 3 to 3 counts as no selection, 3 to 7 as one.
        return start != end ? 1 : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString &name) override {
        // The box is a focus scope, so active focus passes on to the item inside it that holds the
        // scope's focus.
        if (name == setFocusAction()) box()->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// Null leaves the object to the other factories. Qt asks again with each superclass name, so a
// type derived from the box is matched too. The interface returned belongs to QAccessible's cache.
QAccessibleInterface *secretTextBoxFactory(const QString &className, QObject *object) {
    if (className == QLatin1String(SecretTextBox::staticMetaObject.className()))
        return new SecretTextBoxAccessible(static_cast<SecretTextBox *>(object));
    return nullptr;
}

} // namespace

SecretTextBox::SecretTextBox(QQuickItem *parent) : QQuickItem(parent) {
    // Holds the input's focus: assistive tools see this item focused.
    setFlag(ItemIsFocusScope);
    // Qt Quick's own factory, installed before any item exists, answers for
    // every accessible item; factories installed later are asked first.
    static const bool installed = [] {
        // The static's initialiser runs once per process, so later boxes do not install the
        // factory again.
        QAccessible::installFactory(secretTextBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

SecretTextBox::~SecretTextBox() = default;

void SecretTextBox::setInput(QQuickItem *input) {
    if (m_input == input) return;
    // Drops the old input's connections first; otherwise it would go on triggering announcements
    // for a box that now shows another input.
    for (const auto &c : std::as_const(m_connections)) disconnect(c);
    m_connections.clear();
    m_input = input;
    if (input) {
        // displayText follows the text and the echo mode.
        m_connections.append(connect(input, SIGNAL(displayTextChanged()), this, SLOT(announceShownText())));
        // Signals are matched by name at run time because the input is known only as a QQuickItem.
        // Forwarding this one makes edits typed into the input notify users of the box's text.
        m_connections.append(connect(input, SIGNAL(textChanged()), this, SIGNAL(textChanged())));
    }
    // Taken before the signals go out, so the swap itself sends no accessibility event and the
    // next change is compared with the new input's text.
    m_announced = shownText();
    Q_EMIT inputChanged();
    Q_EMIT textChanged();
}

QString SecretTextBox::text() const { return m_input ? m_input->property("text").toString() : QString(); }

// Nothing is stored here: without an input the text is dropped, and with one the change signal
// comes from the input itself.
void SecretTextBox::setText(const QString &text) {
    if (m_input) m_input->setProperty("text", text);
}

QString SecretTextBox::shownText() const {
    return m_input ? m_input->property("displayText").toString() : QString();
}

bool SecretTextBox::hidesText() const {
    // TextInput.Normal is 0; Password, NoEcho and PasswordEchoOnEdit hide.
    return m_input && m_input->property("echoMode").toInt() != 0;
}

QString SecretTextBox::accessibleText(const char *property) const {
    // The Accessible attached object is a child of the item it is attached to.
    for (QObject *child : children()) {
        // Matched by class name because the attached type is private to Qt Quick. An item without
        // one yields an empty string.
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child->property(property).toString();
    }
    return {};
}

void SecretTextBox::announceShownText() {
    const QString shown = shownText();
    if (shown == m_announced) return;
    // Recorded even while no assistive tool is active, so the first event after one starts
    // describes only the latest change. With "*" as the mask, a fourth typed letter gives before
    // "***" and shown "****", sent as a replacement from position 0.
    const QString before = std::exchange(m_announced, shown);
    if (!QAccessible::isActive()) return;
    QAccessibleTextUpdateEvent event(this, 0, before, shown);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvanell
