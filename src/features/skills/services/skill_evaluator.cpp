/*
 * Runs a custom skill as a list of steps. evaluateSkill sets up one WalkState, and walk goes
 * through the steps, calling itself for a chosen branch with that same state, so variables and
 * output set inside a branch are visible to the steps after it. Conditions are decided by
 * evaluateCondition and output texts filled in by renderSkillTemplate, both reading the current
 * variables. A stop message from any depth ends the whole walk.
 */
#include "features/skills/services/skill_evaluator.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace corvanell {

namespace {

std::optional<double> parseNumber(const QString &text) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?|Infinity|NaN)$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    QString t = text;
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (t.startsWith(QLatin1Char('+')) || negative) t.remove(0, 1);
    if (t == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
    if (t == QLatin1String("Infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    bool ok = false;
    const double v = t.toDouble(&ok);  // an overflowing exponent reads as infinity below
    if (!ok) {
        if (t.contains(QLatin1Char('e')) || t.contains(QLatin1Char('E'))) {
            const double inf = std::numeric_limits<double>::infinity();
            const bool tiny = t.contains(QLatin1String("e-")) || t.contains(QLatin1String("E-"));
            return tiny ? (negative ? -0.0 : 0.0) : (negative ? -inf : inf);
        }
        return std::nullopt;
    }
    return negative ? -v : v;
}

// Shared by pointer between nested walks, so it must outlive them; evaluateSkill keeps it in its
// own coroutine frame until the outermost walk is done.
struct WalkState {
    ToolInvocation invocation;
    AgentToolRegistry registry;
    SkillVariables variables;
    QString output;
};

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Nothing when the list finished; the stop message otherwise.
QCoro::Task<std::optional<QString>> walk(WalkState *state, QList<SkillStep> steps) {
    for (const SkillStep &step : steps) {
        if (!step.enabled) continue;
        switch (step.kind) {
        case SkillStepKind::trigger:
            break;
        case SkillStepKind::condition: {
            const ConditionResult result = evaluateCondition(step.expression, state->variables);
            // The error is tested first because value is false in both cases, and the two need
            // different messages.
            if (result.error)
                co_return QStringLiteral("Condition ") + quoted(step.name) + QStringLiteral(" errored: ") + *result.error;
            if (!result.value)
                co_return QStringLiteral("Condition ") + quoted(step.name) + QStringLiteral(" was false — skill stopped.");
            break;
        }
        case SkillStepKind::action: {
            const ToolExecutorPtr executor = state->registry.find(step.actionId);
            if (!executor)
                co_return QStringLiteral("Action ") + quoted(step.name) + QStringLiteral(" references unknown tool ") +
                    quoted(step.actionId) + QLatin1Char('.');
            // Variables go in first and the step's own parameters second, so a parameter wins over
            // a variable of the same name: with variable query "a" and parameter query "b" the
            // tool receives "b". Values are passed as JSON strings, so a count arrives as "3", not
            // 3.
            OrderedJson input = OrderedJson::object();
            for (auto it = state->variables.cbegin(); it != state->variables.cend(); ++it)
                input[it.key().toStdString()] = it.value().toStdString();
            for (auto it = step.params.cbegin(); it != step.params.cend(); ++it)
                input[it.key().toStdString()] = it.value().toStdString();
            // The agent and reader are copied, not moved, because later actions in the same walk
            // need them again.
            ToolInvocation nested{state->invocation.agent, std::move(input), state->invocation.reader};
            const ToolResult result = co_await executor->execute(std::move(nested));
            // Stored before the success check, so that the variables handed back after a failure
            // hold the failing tool's text.
            state->variables.insert(QStringLiteral("last_result"), result.text);
            if (result.kind != ToolResultKind::success)
                co_return QStringLiteral("Action ") + quoted(step.name) + QStringLiteral(" failed: ") + result.text;
            break;
        }
        case SkillStepKind::output:
            state->output += renderSkillTemplate(step.templateText, state->variables) + QLatin1Char('\n');
            break;
        case SkillStepKind::branch:
            for (const QList<SkillStep> &branch : step.branches) {
                if (branch.isEmpty()) continue;
                const SkillStep &first = branch.first();
                // Used as a guard, a false or undecidable condition only passes over this branch,
                // whereas the same condition as an ordinary step would stop the skill.
                if (first.kind == SkillStepKind::condition &&
                    !evaluateCondition(first.expression, state->variables).value)
                    continue;
                // The nested walk evaluates the leading condition again; nothing has changed the
                // variables in between, so it holds there too. The break after it keeps later
                // branches from running. When no branch is taken, the walk goes on with the next
                // step.
                const std::optional<QString> stop = co_await walk(state, branch);
                if (stop) co_return stop;
                break;
            }
            break;
        }
    }
    co_return std::nullopt;
}

} // namespace

ConditionResult evaluateCondition(const QString &expression, const SkillVariables &variables) {
    const QString expr = expression.trimmed();
    if (expr.isEmpty()) return ConditionResult::err(QStringLiteral("Empty condition expression."));
    // The order of this list decides, not the position in the text. The two-character operators
    // must precede ">" and "<": otherwise "count >= 5" would split at ">" and leave "= 5" as the
    // literal.
    static const QStringList operators{QStringLiteral("contains"), QStringLiteral(">="), QStringLiteral("<="),
                                       QStringLiteral("!="),       QStringLiteral("=="), QStringLiteral(">"),
                                       QStringLiteral("<")};
    QString op;
    qsizetype at = -1;
    for (const QString &candidate : operators) {
        at = expr.indexOf(candidate);
        if (at >= 0) {
            op = candidate;
            break;
        }
    }
    if (at < 0)
        return ConditionResult::err(QStringLiteral("No recognised operator in: \"") + expr +
                                    QStringLiteral("\". Supported operators: ==, !=, >, <, >=, <=, contains."));
    const QString left = expr.left(at).trimmed();
    const QString right = expr.mid(at + op.size()).trimmed();
    if (left.isEmpty())
        return ConditionResult::err(QStringLiteral("Missing variable name before \"") + op + QStringLiteral("\" in: ") +
                                    expr);
    // An unknown variable reads as empty text, so "missing == x" is false, while "missing > 3"
    // ends in the numeric error below.
    const QString value = variables.value(left);
    // Ignores case, and an empty right side is contained in every value, so the result is then
    // true.
    if (op == QLatin1String("contains")) return {value.toLower().contains(right.toLower()), std::nullopt};
    const auto a = parseNumber(value);
    const auto b = parseNumber(right);
    // With two numbers "5" equals "5.0". NaN follows floating-point rules: it is unequal even to
    // itself, and the ordered comparisons are false.
    if (a && b) {
        if (op == QLatin1String("==")) return {*a == *b, std::nullopt};
        if (op == QLatin1String("!=")) return {*a != *b, std::nullopt};
        if (op == QLatin1String(">")) return {*a > *b, std::nullopt};
        if (op == QLatin1String("<")) return {*a < *b, std::nullopt};
        if (op == QLatin1String(">=")) return {*a >= *b, std::nullopt};
        return {*a <= *b, std::nullopt};
    }
    // As text the comparison is exact, including case. The ordering operators have no text meaning
    // here and give an error.
    if (op == QLatin1String("==")) return {value == right, std::nullopt};
    if (op == QLatin1String("!=")) return {value != right, std::nullopt};
    return ConditionResult::err(QLatin1Char('"') + op + QStringLiteral("\" requires numeric values but got \"") + value +
                                QStringLiteral("\" ") + op + QStringLiteral(" \"") + right + QStringLiteral("\"."));
}

QString renderSkillTemplate(const QString &templ, const SkillVariables &variables) {
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{([A-Za-z0-9_]+)\\}\\}"));
    QString out;
    qsizetype from = 0;
    // Matches are found in the template alone, so a placeholder inside a variable's value is not
    // expanded. With count set to "3" and no total, "{{count}} of {{total}}" becomes "3 of
    // {{total}}".
    auto it = placeholder.globalMatch(templ);
    while (it.hasNext()) {
        const auto match = it.next();
        out += templ.mid(from, match.capturedStart() - from);
        const QString word = match.captured(1);
        out += variables.contains(word) ? variables.value(word) : match.captured(0);
        from = match.capturedEnd();
    }
    out += templ.mid(from);
    return out;
}

QCoro::Task<SkillEvalResult> evaluateSkill(ToolInvocation invocation, AgentToolRegistry registry,
                                           QList<SkillStep> steps, SkillVariables initialContext) {
    WalkState state{std::move(invocation), std::move(registry), std::move(initialContext), QString()};
    const std::optional<QString> stop = co_await walk(&state, std::move(steps));
    // A stopped walk still returns the output gathered so far, with its trailing line feeds; only
    // a finished one is trimmed.
    if (stop) co_return SkillEvalResult{false, state.output, *stop, state.variables};
    QString output = state.output;
    while (!output.isEmpty() && output.back().isSpace()) output.chop(1);
    co_return SkillEvalResult{true, output, std::nullopt, state.variables};
}

} // namespace corvanell
