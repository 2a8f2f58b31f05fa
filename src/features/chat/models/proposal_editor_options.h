#pragma once

#include "core/utils/ordered_json.h"
#include "shared/models/row_list_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace corvanell {

// One option of an editor sheet: a folder (key = id, label = path) or a
// choice (key, label).
struct EditorOption {
    QString key;
    QString label;
};

// What the editor sheets of an action proposal start with, read leniently:
// wrong types are skipped or give empty values, nothing throws.
namespace proposal_editor {
// The usual text of a JSON value (42, true, "x"); none for null or absent.
std::optional<QString> textForm(const OrderedJson *value);
QList<EditorOption> parseFolders(const OrderedJson &value);
QList<EditorOption> parseChoices(const OrderedJson &value);

struct FolderPick {
    QList<EditorOption> folders;
    QString selectedId;
};
FolderPick folderPick(const OrderedJson &payload, const OrderedJson &modifyOptions);

struct SelectOne {
    QList<EditorOption> choices;
    QString selectedKey;
};
SelectOne selectOne(const OrderedJson &payload, const OrderedJson &modifyOptions);

struct TextEdit {
    QString text;
    std::optional<int> maxChars;  // a positive integer, else none
};
TextEdit textEdit(const OrderedJson &payload, const OrderedJson &modifyOptions);
} // namespace proposal_editor

// The state an editor sheet opens with, for QML: set `kind`, `payload` and
// `modifyOptions` (compact JSON text, as the message rows give them).
class ProposalEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString payload READ payload WRITE setPayload NOTIFY changed)
    Q_PROPERTY(QString modifyOptions READ modifyOptions WRITE setModifyOptions NOTIFY changed)
    // folderPick / selectOne: roles key, label; the preselected key.
    Q_PROPERTY(corvanell::RowListModelBase *options READ options CONSTANT)
    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY changed)
    // textEdit: the prefilled text and the limit (0: none).
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int maxChars READ maxChars NOTIFY changed)
public:
    explicit ProposalEditorState(QObject *parent = nullptr) : QObject(parent) {}

    QString kind() const { return m_kind; }
    void setKind(const QString &k);
    QString payload() const { return m_payload; }
    void setPayload(const QString &p);
    QString modifyOptions() const { return m_options; }
    void setModifyOptions(const QString &o);

    RowListModel<EditorOption> *options() { return &m_optionRows; }
    QString selectedKey() const { return m_selected; }
    QString text() const { return m_text; }
    int maxChars() const { return m_maxChars; }

    // The map the sheet hands back, as compact JSON text, or "" when the
    // sheet cannot confirm with these values.
    Q_INVOKABLE QString resultFor(const QString &selectedKey, const QString &text) const;

Q_SIGNALS:
    void changed();

private:
    void recompute();
    QString m_kind, m_payload, m_options;
    QList<EditorOption> m_list;
    RowListModel<EditorOption> m_optionRows{{
        {"key", [](const EditorOption &o) { return o.key; }},
        {"label", [](const EditorOption &o) { return o.label; }},
    }};
    QString m_selected, m_text;
    int m_maxChars = 0;
};

} // namespace corvanell
