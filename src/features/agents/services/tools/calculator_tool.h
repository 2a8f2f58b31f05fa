#pragma once

#include "features/agents/services/agent_tool_registry.h"

#include <stdexcept>

namespace corvanell {

// A failed evaluation; the message says where and why.
class ArithmeticError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The evaluator's bounds: the length of an expression in UTF-16 code units,
// and how deeply parentheses and unary signs may nest (each "(" and each sign
// in front of a factor is one level). Beyond them evaluation fails as any
// other malformed expression does, instead of exhausting the stack.
inline constexpr qsizetype kMaxArithmeticLength = 10000;
inline constexpr int kMaxArithmeticNesting = 256;

// Evaluates +, -, *, / with parentheses and unary signs over decimal numbers
// (no exponents, no names). Blanks and tabs are skipped. Throws ArithmeticError.
double evaluateArithmetic(const QString &expression);

// A number as the calculator reports it: a whole number below 10^15 without
// a point; otherwise the shortest text that reads back as the same double,
// with at least one digit after the point, in exponent form from 10^21 up
// and below 10^-6 ("1e+21", "1.5e-7"), or "Infinity", "-Infinity", "NaN".
QString formatCalculatorNumber(double value);

// "calculator": evaluates an arithmetic expression exactly as written.
class CalculatorTool final : public ToolExecutor {
public:
    QString name() const override { return QStringLiteral("calculator"); }
    ToolDefinition definition() const override;
    QCoro::Task<ToolResult> execute(ToolInvocation invocation) override;
};

} // namespace corvanell
