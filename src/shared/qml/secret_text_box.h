#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// The box of a text field whose text may be secret (a password, an API key):
// a focus scope that holds the field's TextInput (`input`) and stands for it
// on the accessibility bus. Assistive tools see one editable text, named by
// this item's Accessible.name, whose text is what the field shows: bullets
// while the echo mode hides the text, the text itself once it is shown. It is
// a password field while hidden.
//
// Qt's own accessible face of a TextInput reads its `text` property, and the
// TextInput announces every edit, real text included, to the nearest object
// (itself or a parent) whose accessible role is EditableText; marking it a
// password edit only hides its name. So the input inside carries no
// Accessible properties, and neither this item (whose role comes from here,
// not from Accessible.role) nor any of its parents has that role. The
// input's own focus changes reach assistive tools as this item's.
class SecretTextBox : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *input READ input WRITE setInput NOTIFY inputChanged)
    // The input's text, for code that finds the field by its accessible name.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit SecretTextBox(QQuickItem *parent = nullptr);
    ~SecretTextBox() override;

    QQuickItem *input() const { return m_input; }
    void setInput(QQuickItem *input);
    QString text() const;
    void setText(const QString &text);

    // What the bus reads: the text as the input shows it.
    QString shownText() const;
    // The input hides its text (any echo mode but Normal).
    bool hidesText() const;
    // The accessible name and description given in QML.
    QString accessibleText(const char *property) const;

Q_SIGNALS:
    void inputChanged();
    void textChanged();

private Q_SLOTS:
    void announceShownText();

private:

    QPointer<QQuickItem> m_input;
    QString m_announced;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace corvanell
