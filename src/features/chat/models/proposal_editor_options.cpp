/*
 * Turns a proposal's JSON payload and its JSON options into the state an editor shows, and turns
 * the user's choice back into JSON. Each setter that sees a new value runs one recompute, which
 * parses both texts and hands them to the parser for the current kind: a folder list, a choice
 * list or a text field. Scalars pass through a common text form, so keys are compared and returned
 * as strings. Input that is missing or malformed gives empty or default state rather than an
 * error.
 */
#include "features/chat/models/proposal_editor_options.h"

#include "core/utils/logger.h"
#include "features/chat/chat_log.h"

#include <QVariantMap>

namespace corvanell {

namespace {
const AppLogger proposalEditorOptionsLog(lcChat, "ProposalEditor");
} // namespace

namespace proposal_editor {

namespace {

// Null when `map` is no object or lacks `key`; `textForm` takes that null, so lookups chain
// without checks. The pointer refers into `map` and must not outlive it.
const OrderedJson *member(const OrderedJson &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

QList<EditorOption> parseOptions(const OrderedJson &value, const char *keyName, const char *fallbackKeyName,
                                 const char *labelName) {
    QList<EditorOption> out;
    if (!value.is_array()) return out;
    for (const OrderedJson &item : value) {
        if (item.is_string()) {
            const QString s = toQString(item);
            out.append({s, s});
        } else if (item.is_object()) {
            // The fallback name counts only when the first is absent or JSON null. With "key" and
            // "value", {"value": 3} gets the key "3", while {"key": "", "value": 3} has an empty
            // key and is dropped.
            const QString key = textForm(member(item, keyName))
                                    .value_or(textForm(member(item, fallbackKeyName)).value_or(QString()));
            if (key.isEmpty()) continue;
            out.append({key, textForm(member(item, labelName)).value_or(key)});
        }
    }
    return out;
}

} // namespace

// Nullopt means absent or JSON null, which callers replace with a default; an empty JSON string is
// a value and stays one.
std::optional<QString> textForm(const OrderedJson *value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return toQString(*value);
    if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value->is_number_integer()) return QString::number(value->get<qint64>());
    if (value->is_number_unsigned()) return QString::number(value->get<quint64>());
    // 17 significant digits let any double be read back unchanged, at the price of forms like
    // 0.10000000000000001 for 0.1.
    if (value->is_number_float()) return QString::number(value->get<double>(), 'g', 17);
    return toCompactText(*value);
}

QList<EditorOption> parseFolders(const OrderedJson &value) { return parseOptions(value, "id", "path", "path"); }

QList<EditorOption> parseChoices(const OrderedJson &value) { return parseOptions(value, "key", "value", "label"); }

FolderPick folderPick(const OrderedJson &payload, const OrderedJson &modifyOptions) {
    FolderPick out;
    if (const auto *folders = member(modifyOptions, "availableFolders")) out.folders = parseFolders(*folders);
    const QString id = textForm(member(payload, "folderId")).value_or(QString());
    const QString path = textForm(member(payload, "folderPath")).value_or(QString());
    // With no folders offered, the payload's own folder becomes the single option, so its path can
    // still be shown and picked.
    if (out.folders.isEmpty() && !path.isEmpty()) out.folders.append({id, path});
    const bool listed = std::any_of(out.folders.cbegin(), out.folders.cend(), [&](const auto &f) { return f.key == id; });
    // The selection is a listed key or, with no options, empty: folder "7" against the keys "3"
    // and "5" selects "3".
    out.selectedId = listed ? id : (out.folders.isEmpty() ? QString() : out.folders.first().key);
    return out;
}

SelectOne selectOne(const OrderedJson &payload, const OrderedJson &modifyOptions) {
    SelectOne out;
    if (const auto *choices = member(modifyOptions, "choices")) out.choices = parseChoices(*choices);
    const QString value = textForm(member(payload, "value")).value_or(QString());
    const bool listed = std::any_of(out.choices.cbegin(), out.choices.cend(), [&](const auto &c) { return c.key == value; });
    out.selectedKey = listed ? value : (out.choices.isEmpty() ? QString() : out.choices.first().key);
    return out;
}

TextEdit textEdit(const OrderedJson &payload, const OrderedJson &modifyOptions) {
    TextEdit out;
    out.text = textForm(member(payload, "text")).value_or(QString());
    if (const auto *max = member(modifyOptions, "maxChars"); max && (max->is_number_integer() || max->is_number_unsigned())) {
        // Clamped while still unsigned, since a value above the signed 64-bit range would turn
        // negative in the cast and be taken for no limit.
        const qint64 n = max->is_number_unsigned() ? qint64(std::min<quint64>(max->get<quint64>(), INT_MAX))
                                                   : max->get<qint64>();
        // Zero and negative limits leave `maxChars` unset, which `recompute` stores as 0.
        if (n > 0) out.maxChars = int(std::min<qint64>(n, INT_MAX));
    }
    return out;
}

} // namespace proposal_editor

namespace {
OrderedJson parsedOrEmpty(const QString &text) {
    if (text.isEmpty()) return OrderedJson::object();
    try {
        return parseOrderedJson(text);
    } catch (...) {  // text that is no JSON edits as an empty object
        proposalEditorOptionsLog.debug(QStringLiteral("A proposal's input is no JSON; it edits as an empty object"));
        return OrderedJson::object();
    }
}
} // namespace

void ProposalEditorState::setKind(const QString &k) {
    if (k == m_kind) return;
    m_kind = k;
    recompute();
}

void ProposalEditorState::setPayload(const QString &p) {
    if (p == m_payload) return;
    m_payload = p;
    recompute();
}

void ProposalEditorState::setModifyOptions(const QString &o) {
    if (o == m_options) return;
    m_options = o;
    recompute();
}

// Everything is cleared first, so a kind that matches no branch leaves no list, selection, text or
// limit from the previous one.
void ProposalEditorState::recompute() {
    const OrderedJson payload = parsedOrEmpty(m_payload);
    const OrderedJson options = parsedOrEmpty(m_options);
    m_list.clear();
    m_selected.clear();
    m_text.clear();
    m_maxChars = 0;
    if (m_kind == QLatin1String("folderPick")) {
        auto f = proposal_editor::folderPick(payload, options);
        m_list = f.folders;
        m_selected = f.selectedId;
    } else if (m_kind == QLatin1String("selectOne")) {
        auto s = proposal_editor::selectOne(payload, options);
        m_list = s.choices;
        m_selected = s.selectedKey;
    } else if (m_kind == QLatin1String("textEdit")) {
        auto t = proposal_editor::textEdit(payload, options);
        m_text = t.text;
        m_maxChars = t.maxChars.value_or(0);
    }
    // Another proposal's options: a new list, not edits of the last one.
    m_optionRows.reset(m_list);
    // Sent last, when list, selection, text and limit all come from the same inputs.
    Q_EMIT changed();
}

// Text edits ignore `selectedKey` and give an object even for empty text; the other kinds give an
// empty string when nothing is selected.
QString ProposalEditorState::resultFor(const QString &selectedKey, const QString &text) const {
    if (m_kind == QLatin1String("textEdit")) return toCompactText(OrderedJson{{"text", text.toStdString()}});
    if (selectedKey.isEmpty()) return {};
    if (m_kind == QLatin1String("selectOne")) return toCompactText(OrderedJson{{"value", selectedKey.toStdString()}});
    if (m_kind == QLatin1String("folderPick")) {
        // The key must be in the current list, because the path sent back is that entry's label;
        // an unknown key falls through to the empty result.
        for (const auto &f : m_list)
            if (f.key == selectedKey)
                return toCompactText(
                    OrderedJson{{"folderId", selectedKey.toStdString()}, {"folderPath", f.label.toStdString()}});
    }
    return {};
}

} // namespace corvanell
