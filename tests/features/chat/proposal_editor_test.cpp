#include "features/chat/models/proposal_editor_options.h"

#include <gtest/gtest.h>

namespace proposal_editor_test {

using namespace corvanell;
using namespace corvanell::proposal_editor;

namespace {
OrderedJson json(const char *text) { return OrderedJson::parse(text); }
QStringList keys(const QList<EditorOption> &list) {
    QStringList out;
    for (const auto &o : list) out.append(o.key + u'=' + o.label);
    return out;
}
} // namespace

TEST(ProposalEditor, FolderPickOptionsAndSelection) {
    struct Case {
        const char *payload, *options;
        QStringList folders;
        const char *selected;
    };
    const std::vector<Case> cases{
        // Texts are both id and path; a map with only a path uses it as id; one with neither is dropped.
        {R"({"folderId":"b"})", R"({"availableFolders":["a","b",{"path":"/p"},{"x":1},{"id":7},3]})",
         {"a=a", "b=b", "/p=/p", "7=7"}, "b"},
        // No options: the payload's folder is offered, selected.
        {R"({"folderId":"f1","folderPath":"/Inbox"})", R"({})", {"f1=/Inbox"}, "f1"},
        // A path without id: offered with an empty id, which cannot be saved.
        {R"({"folderPath":"/Inbox"})", R"({"availableFolders":"nope"})", {"=/Inbox"}, ""},
        // An unknown payload id selects the first option.
        {R"({"folderId":"zzz"})", R"({"availableFolders":[{"id":"x","path":"/X"}]})", {"x=/X"}, "x"},
        {R"({})", R"({})", {}, ""},
    };
    for (const Case &c : cases) {
        const FolderPick f = folderPick(json(c.payload), json(c.options));
        EXPECT_EQ(keys(f.folders), c.folders) << c.options;
        EXPECT_EQ(f.selectedId, QString::fromUtf8(c.selected)) << c.options;
    }
}

TEST(ProposalEditor, SelectOneAndTextEdit) {
    const SelectOne s = selectOne(json(R"({"value":2})"),
                                  json(R"({"choices":[{"value":"v"},{"key":"2","label":"Two"},{"label":"x"},"t"]})"));
    EXPECT_EQ(keys(s.choices), (QStringList{"v=v", "2=Two", "t=t"}));
    EXPECT_EQ(s.selectedKey, QStringLiteral("2"));  // numeric 2 matches the key "2"
    EXPECT_EQ(selectOne(json("{}"), json("{}")).selectedKey, QString());

    const std::vector<std::pair<const char *, int>> limits{
        {R"({"maxChars":280})", 280}, {R"({"maxChars":0})", 0}, {R"({"maxChars":-5})", 0},
        {R"({"maxChars":12.5})", 0},  {R"({"maxChars":"9"})", 0}};
    for (const auto &[options, limit] : limits)
        EXPECT_EQ(textEdit(json(R"({"text":"hi"})"), json(options)).maxChars.value_or(0), limit) << options;
    EXPECT_EQ(textEdit(json(R"({"text":"hi"})"), json("{}")).text, QStringLiteral("hi"));
    EXPECT_EQ(textEdit(json(R"({"text":null})"), json("{}")).text, QString());
}

TEST(ProposalEditor, ResultsForEachKind) {
    ProposalEditorState state;
    state.setKind(QStringLiteral("folderPick"));
    state.setPayload(QStringLiteral(R"({"folderId":"a"})"));
    state.setModifyOptions(QStringLiteral(R"({"availableFolders":[{"id":"a","path":"/A"},{"id":"a","path":"/dup"}]})"));
    EXPECT_EQ(state.selectedKey(), QStringLiteral("a"));
    EXPECT_EQ(state.resultFor(QStringLiteral("a"), {}), QStringLiteral(R"({"folderId":"a","folderPath":"/A"})"));
    EXPECT_EQ(state.resultFor(QString(), {}), QString());

    state.setKind(QStringLiteral("textEdit"));
    EXPECT_EQ(state.resultFor({}, QString()), QStringLiteral(R"({"text":""})"));  // always allowed
    EXPECT_EQ(state.resultFor({}, QStringLiteral(" x ")), QStringLiteral(R"({"text":" x "})"));

    state.setKind(QStringLiteral("selectOne"));
    state.setModifyOptions(QStringLiteral(R"({"choices":[]})"));
    EXPECT_EQ(state.options()->count(), 0);
    EXPECT_EQ(state.resultFor(QString(), {}), QString());
    EXPECT_EQ(state.resultFor(QStringLiteral("k"), {}), QStringLiteral(R"({"value":"k"})"));
    // Malformed text leaves empty options, no failure.
    state.setModifyOptions(QStringLiteral("{not json"));
    EXPECT_EQ(state.options()->count(), 0);
}

} // namespace proposal_editor_test
