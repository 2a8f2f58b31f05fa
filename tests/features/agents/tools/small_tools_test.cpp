/*
 * Runs three small agent tools through execute and compares the text, kind and proposals of the
 * ToolResult. Most cases are tables for the calculator, whose helper turns a result or an error
 * into a single string so that both fit in one column. Bad input is mostly expected back as an
 * error text, though a propose_action title that is not text makes the call throw. The time tool
 * gets its clock as a function, so a test can fix the moment or make the clock fail.
 */
#include "features/agents/services/tools/calculator_tool.h"
#include "features/agents/services/tools/current_time_tool.h"
#include "features/agents/services/tools/propose_action_tool.h"
#include "features/permissions/permissions_test_support.h"

#include <QRegularExpression>
#include <cmath>

namespace small_tools_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// The input is taken by value and moved into the invocation, so a caller's object stays unchanged
// and can be used again.
ToolResult run(ToolExecutor &tool, OrderedJson input) {
    return await(tool.execute(ToolInvocation{agentNamed("a1"), std::move(input), {}}));
}

// The prefix keeps an error apart from a result with the same text. A new calculator is made for
// each call, so no state passes between cases.
QString calculate(const QString &expression) {
    CalculatorTool calculator;
    const ToolResult result = run(calculator, OrderedJson{{"expression", expression.toStdString()}});
    return (result.kind == ToolResultKind::success ? QString() : QStringLiteral("error: ")) + result.text;
}

} // namespace

TEST(CalculatorTool, ExpressionsAndTheirResults) {
    // Equal operators group from the left: 8 - 2 - 1 is 5, not 7, and 8 / 2 / 2 is 2, not 8. Whole
    // results print without a fraction up to 999999999999999, with ".0" from 1000000000000000 on,
    // and with an exponent at 1e+21. Small ones stay plain at 0.000001 and use an exponent at
    // 1.5e-7.
    const std::pair<const char *, const char *> cases[] = {
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"-2 * 3", "-6"},
        {"2 * -3", "-6"},
        {"--3", "3"},
        {"+\t4", "4"},
        {"7 / 2", "3.5"},
        {"1 / 3", "0.3333333333333333"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"1000000 * 1000000000", "1000000000000000.0"},
        {"999999999999999", "999999999999999"},
        {"1000000000 * 1000000000 * 1000", "1e+21"},
        {"0.00000015", "1.5e-7"},
        {"0.000001", "0.000001"},
        {"-0", "0"},
        {"5.", "5"},
        {".5 + .5", "1"},
        {"8 - 2 - 1", "5"},
        {"8 / 2 / 2", "2"},
    };
    for (const auto &[expression, expected] : cases) EXPECT_EQ(calculate(expression), expected) << expression;
}

TEST(CalculatorTool, ErrorsNameWhatAndWhere) {
    // Both texts are filled in by one arg call, so a marker such as %2 inside an expression would
    // be left as it is.
    const auto failed = [](const char *expression, const char *message) {
        return QStringLiteral("error: Could not evaluate \"%1\": %2").arg(expression, message);
    };
    // Positions start at zero but count two different things. For an unexpected token it is the
    // number of the token: in "2 * / 3" the slash is token 2, though it is character 4. For a bad
    // character or number it is the character, so the lone dot in "4 + ." is at 4. A line break is
    // rejected although a tab is accepted as space, and exponents cannot be typed although results
    // may show them.
    const std::pair<const char *, const char *> cases[] = {
        {"2 3", "Unexpected token at position 1"},
        {"()", "Unexpected token at position 1"},
        {"2 * / 3", "Unexpected token at position 2"},
        {"(2", "Missing closing parenthesis"},
        {"(2 3", "Missing closing parenthesis"},
        {"2 +", "Unexpected end of expression"},
        {"1 / 0", "Division by zero"},
        {"1 / (2 - 2)", "Division by zero"},
        {"1 / -0", "Division by zero"},
        {"2^3", "Unexpected character \"^\" at position 1"},
        {"1e5", "Unexpected character \"e\" at position 1"},
        {"1\n+2", "Unexpected character \"\n\" at position 1"},
        {"1.2.3", "Invalid number \"1.2.3\" at position 0"},
        {"4 + .", "Invalid number \".\" at position 4"},
    };
    for (const auto &[expression, message] : cases) EXPECT_EQ(calculate(expression), failed(expression, message)) << expression;

    CalculatorTool calculator;
    // A missing, a blank and a numeric expression all give the same message.
    for (const OrderedJson &input : {OrderedJson::object(), OrderedJson{{"expression", "   "}}, OrderedJson{{"expression", 4}}})
        EXPECT_EQ(run(calculator, input).text, "Missing or empty \"expression\" argument.");
    EXPECT_EQ(formatCalculatorNumber(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(formatCalculatorNumber(-std::numeric_limits<double>::infinity()), "-Infinity");
    EXPECT_EQ(formatCalculatorNumber(std::nan("")), "NaN");
    EXPECT_EQ(formatCalculatorNumber(-2.5e-8), "-2.5e-8");
    // Still below 1e21, so the digits are written out, with ".0" at the end.
    EXPECT_EQ(formatCalculatorNumber(123456789012345680000.0), "123456789012345680000.0");
}

// Two limits apply: at most 10000 characters, and at most 256 levels in which signs and
// parentheses count together. Length is checked first, so 70001 minus signs are reported as too
// long and not as too deep.
TEST(CalculatorTool, RunawayInputIsAnErrorNotACrash) {
    const auto repeated = [](const char *piece, int count) { return QString::fromLatin1(piece).repeated(count); };
    const QString longError = QStringLiteral(" characters; at most 10000)");
    const QString tooDeep = QStringLiteral("Expression nested too deeply (more than 256 levels of parentheses and signs)");
    struct Case {
        const char *name;
        QString expression;
        QString expected;  // a result, or "error: " and the whole error text
    };
    const QString minus70k = repeated("-", 70000) + "1";
    const QString parens100k = repeated("(", 100000) + "1" + repeated(")", 100000);
    const QString minus300 = repeated("-", 300) + "1";
    const QString parens257 = repeated("(", 257) + "1" + repeated(")", 257);
    const QString parens5000 = repeated("(", 5000) + "1";
    // 4999 pairs make 9998 characters and "11" adds two, exactly the limit. The value is 4999 + 11
    // = 5010, and one more character tips it over.
    const QString longest = repeated("1+", 4999) + "11";  // 10000 characters
    // An expression that is too long is quoted by its first 80 characters and an ellipsis, one
    // that is too deep is quoted whole. 128 pairs of sign and parenthesis reach 256 levels and
    // pass; 256 parentheses plus one sign make 257 and fail.
    const Case cases[] = {
        {"70,000 minus signs", minus70k,
         "error: Could not evaluate \"" + repeated("-", 80) + "\u2026\": Expression too long (70001" + longError},
        {"100,000 nested parentheses", parens100k,
         "error: Could not evaluate \"" + repeated("(", 80) + "\u2026\": Expression too long (200001" + longError},
        {"one character over", longest + "1",
         "error: Could not evaluate \"" + longest.left(80) + "\u2026\": Expression too long (10001" + longError},
        {"the longest expression", longest, "5010"},
        {"256 minus signs", repeated("-", 256) + "7", "7"},
        {"256 parentheses", repeated("(", 256) + "7" + repeated(")", 256), "7"},
        {"signs and parentheses count together", repeated("-(", 128) + "7" + repeated(")", 128), "7"},
        {"300 minus signs", minus300, "error: Could not evaluate \"" + minus300 + "\": " + tooDeep},
        {"257 parentheses", parens257, "error: Could not evaluate \"" + parens257 + "\": " + tooDeep},
        {"5,000 unclosed parentheses", parens5000, "error: Could not evaluate \"" + parens5000 + "\": " + tooDeep},
        {"a sign on the 257th parenthesis", repeated("(", 256) + "-7" + repeated(")", 256),
         "error: Could not evaluate \"" + repeated("(", 256) + "-7" + repeated(")", 256) + "\": " + tooDeep},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calculate(c.expression), c.expected);
    }
    // The evaluator itself is bounded, whoever calls it.
    EXPECT_THROW(evaluateArithmetic(repeated("(", 1000000)), ArithmeticError);
    // 9000 characters are within the length limit, so here it is the nesting that has to stop the
    // call.
    EXPECT_THROW(evaluateArithmetic(repeated("(", 9000)), ArithmeticError);
}

TEST(CurrentTimeTool, LocalTimeWithoutOffset) {
    CurrentTimeTool clock([] { return QDateTime(QDate(2026, 5, 12), QTime(14, 3, 7, 123)); });
    const ToolResult result = run(clock, OrderedJson{{"ignored", true}});
    EXPECT_EQ(result.kind, ToolResultKind::success);
    EXPECT_EQ(result.text, "2026-05-12T14:03:07.123");

    CurrentTimeTool system([] { return QDateTime::currentDateTime(); });
    // The real time cannot be predicted, so only its shape is checked; the anchors rule out a
    // trailing Z or offset.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)").match(run(system, {}).text).hasMatch());

    // The return type is spelled out because a body that only throws would otherwise make the
    // lambda return void.
    CurrentTimeTool broken([]() -> QDateTime { throw std::runtime_error("no clock here"); });
    EXPECT_EQ(run(broken, {}).text, "Could not read system clock: no clock here");
}

TEST(ProposeActionTool, BuildsOnePendingCard) {
    ProposeActionTool tool;
    const ToolResult plain = run(tool, OrderedJson{{"title", "  File this email "}, {"description", "Move it."}});
    ASSERT_EQ(plain.kind, ToolResultKind::success);
    ASSERT_EQ(plain.proposals.size(), 1);
    // Refers into plain, which must stay alive because the id is compared again further down.
    const MessageActionProposal &card = plain.proposals[0];
    EXPECT_EQ(card.kind, ProposalKind::confirm);
    EXPECT_EQ(card.title, "File this email");
    EXPECT_EQ(card.state, ProposalState::pending);
    // With no payload given, the card gets an empty object.
    EXPECT_EQ(toCompactText(card.payload), "{}");
    EXPECT_EQ(QUuid::fromString(card.id).version(), QUuid::Random);
    EXPECT_EQ(plain.text, QString::fromUtf8("Posted proposal \"File this email\" to user. Awaiting their response \u2014 "
                                            "you'll see their decision in the next turn."));

    struct Case {
        const char *kind;
        ProposalKind expected;
    };
    // Kinds are matched by exact case: "Folder_Pick" becomes confirm, just like the unknown
    // "delete".
    for (const Case c : {Case{"folder_pick", ProposalKind::folderPick}, Case{"text_edit", ProposalKind::textEdit},
                         Case{"select_one", ProposalKind::selectOne}, Case{"Folder_Pick", ProposalKind::confirm},
                         Case{"delete", ProposalKind::confirm}}) {
        const ToolResult r = run(tool, OrderedJson{{"kind", c.kind},
                                                   {"title", "T"},
                                                   {"description", "D"},
                                                   {"payload", {{"folderId", "f1"}, {"a", 1}}},
                                                   {"modifyOptions", "not a map"}});
        EXPECT_EQ(r.proposals.at(0).kind, c.expected) << c.kind;
        // The members keep the order they were sent in, folderId before a, while a modifyOptions
        // that is no object becomes an empty one.
        EXPECT_EQ(toCompactText(r.proposals.at(0).payload), R"({"folderId":"f1","a":1})");
        EXPECT_EQ(toCompactText(r.proposals.at(0).modifyOptions), "{}");
    }
    // Two calls, two ids.
    EXPECT_NE(run(tool, OrderedJson{{"title", "T"}, {"description", "D"}}).proposals[0].id, card.id);

    // Both fields are blank and the title is the one reported, so it is checked first.
    EXPECT_EQ(run(tool, OrderedJson{{"title", "  "}, {"description", " "}}).text, "propose_action: title is required");
    EXPECT_EQ(run(tool, OrderedJson{{"title", "T"}}).text, "propose_action: description is required");
    // A number as title is not treated as missing, unlike a numeric expression in the calculator;
    // here the exception reaches the caller.
    EXPECT_THROW(run(tool, OrderedJson{{"title", 3}, {"description", "D"}}), std::exception);
}

} // namespace small_tools_test
