/*
 * Checks what a SecretTextBox wrapped around a QML TextInput exposes through Qt's accessibility
 * interfaces. The fixture builds a small scene from inline QML, shows it in a window and keeps
 * pointers to the box and its input. The tests then change the input by property name, or act
 * through the box's accessible interface, and read the outcome from the other side. That covers
 * masking, the place in the accessible tree, focus and the cursor.
 */
#include "shared/qml/secret_text_box.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

namespace secret_text_box_test {

using namespace corvanell;

namespace {

class SecretTextBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs for each test, but a function-local static is initialised once, so the type
        // is registered a single time per process, before the QML that imports it is loaded.
        static const int registered = qmlRegisterType<SecretTextBox>("SecretTextBoxTest", 1, 0, "SecretTextBox");
        Q_UNUSED(registered);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import SecretTextBoxTest
            Item {
                width: 300; height: 100
                property alias box: box
                property alias input: input
                SecretTextBox {
                    id: box
                    width: 200; height: 30
                    input: input
                    Accessible.name: "Password"
                    Accessible.description: "At least 6 characters"
                    TextInput {
                        id: input
                        anchors.fill: parent
                        focus: true
                        echoMode: TextInput.Password
                        passwordCharacter: "\u2022"
                    }
                }
            }
        )", QUrl());
        // If the QML fails to load, create() gives null, root stays empty and the assertion below
        // prints the component's errors.
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
        // This sets the visual parent only; root still owns the item.
        root->setParentItem(window.contentItem());
        window.resize(300, 100);
        window.show();
        box = root->property("box").value<SecretTextBox *>();
        input = root->property("input").value<QQuickItem *>();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(input, nullptr);
    }
    // The scene goes while the window and engine still exist; box and input dangle from here on.
    void TearDown() override { root.reset(); }

    QAccessibleInterface *boxFace() const { return QAccessible::queryAccessibleInterface(box); }
    // Reads the whole text by the interface's own count; the placeholder turns a missing text
    // interface into a readable mismatch instead of a null dereference.
    QString busText() const {
        QAccessibleTextInterface *text = boxFace()->textInterface();
        return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    SecretTextBox *box = nullptr;
    QQuickItem *input = nullptr;
};

} // namespace

TEST_F(SecretTextBoxTest, TheBusReadsBulletsForAHiddenTextAndTheTextOnceShown) {
    QAccessibleInterface *face = boxFace();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Password"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("At least 6 characters"));
    EXPECT_TRUE(face->state().passwordEdit);
    EXPECT_TRUE(face->state().editable);

    input->setProperty("text", QStringLiteral("hunter22"));
    EXPECT_EQ(box->text(), QStringLiteral("hunter22"));
    EXPECT_EQ(busText(), QString(8, QChar(0x2022)));
    EXPECT_EQ(face->text(QAccessible::Value), QString(8, QChar(0x2022)));
    // The end offset is exclusive: 2 to 5 covers offsets 2, 3 and 4, hence three bullets.
    EXPECT_EQ(face->textInterface()->text(2, 5), QString(3, QChar(0x2022)));

    // Shown in clear on screen, it reads in clear; hidden again, bullets.
    input->setProperty("echoMode", 0);
    EXPECT_FALSE(face->state().passwordEdit);
    EXPECT_EQ(busText(), QStringLiteral("hunter22"));
    // 2 is TextInput.Password and the 0 above is TextInput.Normal. The same face is asked
    // throughout, so its answers must follow the input's current mode.
    input->setProperty("echoMode", 2);
    EXPECT_TRUE(face->state().passwordEdit);
    EXPECT_EQ(busText(), QString(8, QChar(0x2022)));
    // Hidden, it keeps its name (Qt's own password flag would blank it).
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Password"));
}

TEST_F(SecretTextBoxTest, TheInputHasNoFaceOfItsOwnAndTheBoxSitsUnderTheWindow) {
    // Only the box is on the bus: the input, whose own face would read its
    // real text, is not.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(input), nullptr);
    QAccessibleInterface *windowFace = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(windowFace, nullptr);
    EXPECT_EQ(boxFace()->parent(), windowFace);
    // indexOfChild gives -1 for a stranger, so this checks the link downwards as the parent check
    // does upwards.
    EXPECT_GE(windowFace->indexOfChild(boxFace()), 0);
    EXPECT_EQ(boxFace()->childCount(), 0);
    // rect() is in screen coordinates, so only the size is independent of where the window lands.
    EXPECT_EQ(boxFace()->rect().size(), QSize(200, 30));
}

TEST_F(SecretTextBoxTest, TheBusFocusesTheInputAndSeesTheBoxFocused) {
    QAccessibleInterface *face = boxFace();
    // Without this, the focused check after the action could pass with the action doing nothing.
    EXPECT_FALSE(face->state().focused);
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_TRUE(face->state().focused);
    // The bus's cursor is the input's.
    input->setProperty("text", QStringLiteral("abc"));
    // The text is set first so that position 1 lies inside it.
    face->textInterface()->setCursorPosition(1);
    EXPECT_EQ(input->property("cursorPosition").toInt(), 1);
    EXPECT_EQ(face->textInterface()->cursorPosition(), 1);
}

} // namespace secret_text_box_test
