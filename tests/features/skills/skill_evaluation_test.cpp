/*
 * These tests pin down how a custom skill's list of steps is evaluated, from single conditions up
 * to the skill offered as a tool. Small builders make the steps, and a blocking helper runs them
 * with starting variables and a registry of fake tools that record their input. Output steps add
 * text, action steps call tools and leave their answer in a variable, and conditions either stop
 * the walk or choose a branch. The last tests wrap a skill in a tool executor and check the
 * definition it derives from its steps and how it turns context, stops and exceptions into a tool
 * result.
 */
#include "features/skills/services/skill_evaluator.h"
#include "features/skills/services/skill_tool_executor.h"

#include "features/agents/services/agent_tool_registry.h"
#include "support/async.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace skill_evaluation_test {

using namespace corvanell;
using namespace corvanell::test;

namespace {

// A tool that records what it was given and answers as told.
class FakeTool final : public ToolExecutor {
public:
    // The defaults give the least demanding tool, no permission and read capability, so a test
    // names these only when it checks what a skill inherits from its tools.
    FakeTool(QString name, ToolResult answer, ToolPermission permission = ToolPermission::none,
             ToolCapability capability = ToolCapability::read, bool throws = false)
        : m_name(std::move(name)), m_answer(std::move(answer)), m_permission(permission), m_capability(capability),
          m_throws(throws) {}
    QString name() const override { return m_name; }
    ToolDefinition definition() const override { return {m_name, "fake", OrderedJson::object(), m_permission, m_capability}; }
    // The input is recorded before the throw, so even a failing call leaves a trace. As the body
    // is a coroutine, the exception is held in the task and comes out where the task is awaited,
    // not at the call.
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override {
        inputs.append(toCompactText(invocation.input));
        if (m_throws) throw std::runtime_error("boom");
        // The stored answer is copied out, so one fake shared by several runs answers each of them
        // alike.
        co_return ToolResult(m_answer);
    }
    // One compact JSON text per call, in call order. It is public so that a test can compare key
    // order as well as values.
    QStringList inputs;

private:
    QString m_name;
    ToolResult m_answer;
    ToolPermission m_permission;
    ToolCapability m_capability;
    bool m_throws;
};

// Id and name are the same text here; the name is what the stop and error messages quote.
SkillStep step(SkillStepKind kind, const QString &name) {
    SkillStep s;
    s.kind = kind;
    s.id = name;
    s.name = name;
    return s;
}
SkillStep condition(const QString &expression, const QString &name = "check", bool enabled = true) {
    SkillStep s = step(SkillStepKind::condition, name);
    s.expression = expression;
    s.enabled = enabled;
    return s;
}
SkillStep output(const QString &templ) {
    SkillStep s = step(SkillStepKind::output, "out");
    s.templateText = templ;
    return s;
}
// The tool is looked up by actionId, while messages quote the separate step name, so a test can
// tell the two apart.
SkillStep action(const QString &tool, QMap<QString, QString> params = {}, const QString &name = "act") {
    SkillStep s = step(SkillStepKind::action, name);
    s.actionId = tool;
    s.params = std::move(params);
    return s;
}
// Each inner list is one alternative, tried in the order given.
SkillStep branch(QList<QList<SkillStep>> branches) {
    SkillStep s = step(SkillStepKind::branch, "fork");
    s.branches = std::move(branches);
    return s;
}

// Everything is taken by value and moved into the evaluation, so the task does not depend on the
// caller's temporaries. The default registry holds no tools, which makes any action step an
// unknown one.
SkillEvalResult run(QList<SkillStep> steps, SkillVariables vars = {}, AgentToolRegistry registry = {}) {
    return await(evaluateSkill(ToolInvocation{}, std::move(registry), std::move(steps), std::move(vars)));
}

} // namespace

TEST(EvaluateCondition, Table) {
    // An empty error text means that no error is expected. The rows show that == compares numbers
    // when both sides are numeric ("1" equals "01" and "1e0") and otherwise exact text with case
    // and quotes kept, while contains ignores case. A variable that is not set reads as empty
    // text, so status != done holds. The ordering operators report an error for text such as
    // "12abc" but accept "-Infinity". In "containsX == 1" the leading contains is taken as the
    // operator, which leaves no variable name.
    const struct {
        QString expression;
        SkillVariables vars;
        bool value;
        QString error;
    } cases[] = {
        {"count > 10", {{"count", "12"}}, true, {}},
        {"count>=12", {{"count", "12"}}, true, {}},
        {"count > 10", {{"count", "12abc"}}, false,
         R"(">" requires numeric values but got "12abc" > "10".)"},
        {"x == 1.0", {{"x", "1"}}, true, {}},
        {"x == 01", {{"x", "1"}}, true, {}},
        {"x == 1e0", {{"x", "1"}}, true, {}},
        {"name == alice", {{"name", "Alice"}}, false, {}},
        {"name contains ALI", {{"name", "Alice"}}, true, {}},
        {"status == done", {}, false, {}},
        {"status != done", {}, true, {}},
        {"containsX == 1", {{"containsX", "1"}}, false, R"(Missing variable name before "contains" in: containsX == 1)"},
        {"name == \"Bob\"", {{"name", "Bob"}}, false, {}},
        {"name == \"Bob\"", {{"name", "\"Bob\""}}, true, {}},
        {"   ", {}, false, "Empty condition expression."},
        {"just words", {}, false,
         R"(No recognised operator in: "just words". Supported operators: ==, !=, >, <, >=, <=, contains.)"},
        {"== 3", {}, false, R"(Missing variable name before "==" in: == 3)"},
        {"n != 3", {{"n", "NaN"}}, true, {}},
        {"n == NaN", {{"n", "NaN"}}, false, {}},
        {"n < 3", {{"n", "-Infinity"}}, true, {}},
        {"my var <= 2", {{"my var", "2"}}, true, {}},
        {"a < b", {{"a", "x"}}, false, R"("<" requires numeric values but got "x" < "b".)"},
        {"a >= 1", {}, false, R"(">=" requires numeric values but got "" >= "1".)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression.toStdString());
        const ConditionResult r = evaluateCondition(c.expression, c.vars);
        EXPECT_EQ(r.value, c.value);
        // An absent error is folded to an empty string so that one comparison covers rows with and
        // without an error.
        EXPECT_EQ(r.error.value_or(QString()), c.error);
    }
}

TEST(EvaluateSkill, Templates) {
    const SkillVariables vars{{"name", "Ann"}, {"loop", "{{name}}"}};
    // Substitution is a single pass: {{loop}} becomes the text {{name}}, which is not expanded
    // again. A placeholder with inner spaces or an unknown name stays as written.
    EXPECT_EQ(renderSkillTemplate("Hi {{name}} {{ name }} {{missing}} {{loop}}", vars),
              "Hi Ann {{ name }} {{missing}} {{name}}");
    // A completed run has no newline at its end, unlike a stopped one, which keeps the newline
    // after its last output.
    EXPECT_EQ(run({output("A"), output("B")}).output, "A\nB");
    const auto empty = run({});
    EXPECT_TRUE(empty.success);
    EXPECT_EQ(empty.output, "");
}

TEST(EvaluateSkill, StopsKeepOutputAndName) {
    const auto stopped = run({output("A"), condition("x == 1", "Gate")});
    EXPECT_FALSE(stopped.success);
    EXPECT_EQ(stopped.output, "A\n");
    EXPECT_EQ(stopped.error, QString("Condition \"Gate\" was false — skill stopped."));

    // An empty expression is an error rather than a false result, so the message says "errored"
    // and carries the reason.
    const auto broken = run({condition("", "New condition")});
    EXPECT_EQ(broken.error, QString("Condition \"New condition\" errored: Empty condition expression."));

    // A disabled condition never stops the walk.
    EXPECT_TRUE(run({condition("x == 1", "off", false), output("ran")}).success);

    // The trailing space is deliberate: the id is not trimmed before the lookup, and the message
    // quotes it unchanged.
    const auto unknown = run({action("web_search ", {}, "Look")});
    EXPECT_EQ(unknown.error, QString("Action \"Look\" references unknown tool \"web_search \"."));
}

TEST(EvaluateSkill, ActionsSeeVariablesAndSetLastResult) {
    auto ok = std::make_shared<FakeTool>("ok", ToolResult::success("42"));
    auto bad = std::make_shared<FakeTool>("bad", ToolResult::error("no luck"));
    const AgentToolRegistry registry({ok, bad});

    // Variables go in first and parameters are laid over them. From q=variable, n=5 and the
    // parameters q=param, extra=1, the tool gets n=5, then q=param in the place q already had,
    // then extra=1 at the end.
    const auto done = run({action("ok", {{"q", "param"}, {"extra", "1"}}), output("got {{last_result}}")},
                          {{"q", "variable"}, {"n", "5"}}, registry);
    EXPECT_TRUE(done.success);
    EXPECT_EQ(done.output, "got 42");
    // This must come before the later run that uses the same fake, since that run appends a second
    // entry to inputs.
    EXPECT_EQ(ok->inputs, QStringList{R"({"n":"5","q":"param","extra":"1"})"});

    // A failing tool still sets last_result; the walk stops there.
    const auto failed = run({action("bad", {}, "Send"), output("never")}, {}, registry);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error, QString("Action \"Send\" failed: no luck"));
    EXPECT_EQ(failed.variables.value("last_result"), "no luck");
    // The variable set by an action inside one branch step is still there in the next one:
    // last_result is "42", so the condition leading the second branch holds. The action adds no
    // output of its own.
    const auto branchSeen =
        run({branch({{action("ok")}}), branch({{condition("last_result == 42"), output("after {{last_result}}")}})},
            {}, registry);
    EXPECT_EQ(branchSeen.output, "after 42");
}

TEST(EvaluateSkill, Branches) {
    const auto fork = [](const QString &gate, bool enabled = true) {
        // The empty second alternative is passed over, so a failed gate gives "y" and not an empty
        // output. Having no leading condition, the third is taken at once and "z" is not reached.
        return branch({{condition(gate, "gate", enabled), output("x")}, {}, {output("y")}, {output("z")}});
    };
    EXPECT_EQ(run({fork("v == 1")}, {{"v", "0"}}).output, "y");
    EXPECT_EQ(run({fork("v == 1")}, {{"v", "1"}}).output, "x");
    // A broken leading condition tries the next branch.
    EXPECT_EQ(run({fork("v >= 1")}, {{"v", "abc"}}).output, "y");
    // Disabled, the leading condition still picks the branch, then is skipped.
    EXPECT_EQ(run({fork("v == 1", false)}, {{"v", "0"}}).output, "y");
    EXPECT_EQ(run({fork("v == 1", false)}, {{"v", "1"}}).output, "x");
    // No branch taken: nothing happens.
    EXPECT_EQ(run({branch({{condition("v == 9"), output("x")}}), output("end")}, {{"v", "1"}}).output, "end");
    // A stop deep inside ends everything, with the output so far.
    const auto deep = run({output("a"), branch({{output("b"), branch({{output("c"), condition("v == 2", "inner")}})}}),
                           output("never")},
                          {{"v", "1"}});
    EXPECT_FALSE(deep.success);
    // The condition "inner" comes after an output, so it does not choose the branch but acts as a
    // stop. By then a, b and c have each been written with their newline.
    EXPECT_EQ(deep.output, "a\nb\nc\n");
    EXPECT_EQ(deep.error, QString("Condition \"inner\" was false — skill stopped."));
}

TEST(SkillTool, DefinitionInheritsHighestPermission) {
    auto sender = std::make_shared<FakeTool>("gmail_send", ToolResult::success("sent"), ToolPermission::sendMessages,
                                             ToolCapability::send);
    auto reader = std::make_shared<FakeTool>("reader", ToolResult::success("r"));
    auto spender = std::make_shared<FakeTool>("buy", ToolResult::success("b"), ToolPermission::spendMoney,
                                              ToolCapability::spend);
    const AgentToolRegistry registry({sender, reader, spender});

    CustomSkill skill;
    skill.id = "s1";
    skill.name = "Notify";
    // The reader needs no permission and gmail_send needs sendMessages; the skill takes the
    // higher, whatever the order of the steps.
    skill.steps = {action("reader"), action("gmail_send")};
    SkillToolExecutor tool(skill, registry);
    EXPECT_EQ(tool.name(), "skill_s1");
    ToolDefinition d = tool.definition();
    EXPECT_EQ(d.permission, ToolPermission::sendMessages);
    EXPECT_EQ(d.capability, ToolCapability::send);
    EXPECT_EQ(d.description, "Run the \"Notify\" custom skill.");
    EXPECT_EQ(d.integrationId(), "skill_s1");
    // The schema is compared as text, so key order counts. It has no "required" list, which leaves
    // context optional.
    EXPECT_EQ(toCompactText(d.inputSchema),
              R"({"type":"object","properties":{"context":{"type":"object","description":"Optional key-value pairs )"
              R"(to seed the skill's context. Keys should match what the skill steps expect (e.g. \"query\", )"
              R"(\"count\")."}}})");

    // Unknown tools only: the lowest values. A disabled action in a branch counts.
    skill.steps = {action("nothing")};
    skill.description = "Tells people";
    d = SkillToolExecutor(skill, registry).definition();
    EXPECT_EQ(d.permission, ToolPermission::none);
    EXPECT_EQ(d.capability, ToolCapability::read);
    EXPECT_EQ(d.description, "Notify: Tells people");
    SkillStep hidden = action("buy");
    hidden.enabled = false;
    // The definition is worked out from the steps without running them, so an action counts even
    // behind a condition that might not hold.
    skill.steps = {branch({{condition("a == b"), hidden}})};
    d = SkillToolExecutor(skill, registry).definition();
    EXPECT_EQ(d.permission, ToolPermission::spendMoney);
    EXPECT_EQ(d.capability, ToolCapability::spend);
}

TEST(SkillTool, ExecuteResults) {
    auto thrower = std::make_shared<FakeTool>("explode", ToolResult::success(""), ToolPermission::none,
                                              ToolCapability::read, true);
    const AgentToolRegistry registry({thrower});
    CustomSkill skill;
    skill.id = "s";
    skill.name = "Report";
    // The skill is captured by reference and a new executor is built for each call, so the steps
    // assigned between calls take effect.
    const auto call = [&](const char *input) {
        ToolInvocation invocation;
        invocation.input = parseOrderedJson(QString::fromUtf8(input));
        return await(SkillToolExecutor(skill, registry).execute(invocation));
    };

    ToolResult r = call("{}");
    EXPECT_EQ(r.kind, ToolResultKind::success);
    // With no output text to return, the result is still a success and carries a fixed sentence
    // instead of empty text.
    EXPECT_EQ(r.text, "Skill \"Report\" completed successfully (no output steps).");

    skill.steps = {output("{{count}}|{{flag}}|{{none}}|{{ratio}}|{{obj}}|{{text}}")};
    r = call(R"({"context":{"count":5,"flag":true,"none":null,"ratio":0.5,"obj":{"a":[1]},"text":"t"}})");
    // Context values become text: strings lose their quotes, objects turn into compact JSON, and
    // an explicit null gives "null", whereas a missing key would leave its placeholder.
    EXPECT_EQ(r.text, R"(5|true|null|0.5|{"a":[1]}|t)");
    r = call(R"({"context":"count=5"})");
    // A context that is not an object seeds nothing and is not an error, so the placeholders stay
    // unfilled.
    EXPECT_EQ(r.kind, ToolResultKind::success);
    EXPECT_EQ(r.text, "{{count}}|{{flag}}|{{none}}|{{ratio}}|{{obj}}|{{text}}");

    skill.steps = {output("partial"), condition("x == 1", "Gate")};
    r = call("{}");
    EXPECT_EQ(r.kind, ToolResultKind::error);
    // The error text is the stop reason alone; the output gathered before the stop, "partial", is
    // not passed on.
    EXPECT_EQ(r.text, "Condition \"Gate\" was false — skill stopped.");

    skill.steps = {action("explode")};
    r = call("{}");
    EXPECT_EQ(r.kind, ToolResultKind::error);
    // An exception from a tool does not leave execute; it becomes an error result naming the skill
    // and the exception's message.
    EXPECT_EQ(r.text, "Skill \"Report\" threw an exception: boom");
}

} // namespace skill_evaluation_test
