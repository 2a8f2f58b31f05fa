/*
 * Evaluates arithmetic text in two passes and formats the result for the model. The tokeniser
 * turns the text into a flat token list, then a recursive descent parser computes the value
 * directly while reading it, without building a tree. Malformed input in either pass throws
 * ArithmeticError, which the tool turns into an error result quoting the expression. The length
 * limit is checked before tokenising, and the nesting limit is checked during parsing.
 */
#include "features/agents/services/tools/calculator_tool.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace corvanell {

namespace {

// How much of an over-long expression an error quotes.
constexpr qsizetype kQuotedStart = 80;

enum class TokKind { number, plus, minus, star, slash, lparen, rparen };

// The value has meaning only for a number token; operators and parentheses leave it at 0.
struct Tok {
    TokKind kind;
    double value = 0;
};

// Signs are always separate tokens, never part of a number: "3-2" gives number, minus, number, and
// the parser decides whether a minus is unary or binary.
std::vector<Tok> tokenise(const QString &text) {
    std::vector<Tok> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u' ' || c == u'\t') {
            ++i;
            continue;
        }
        switch (c.unicode()) {
        case u'+': out.push_back({TokKind::plus}); ++i; continue;
        case u'-': out.push_back({TokKind::minus}); ++i; continue;
        case u'*': out.push_back({TokKind::star}); ++i; continue;
        case u'/': out.push_back({TokKind::slash}); ++i; continue;
        case u'(': out.push_back({TokKind::lparen}); ++i; continue;
        case u')': out.push_back({TokKind::rparen}); ++i; continue;
        default: break;
        }
        // Compares against ASCII digits only, because QChar's own digit test also accepts digits
        // of other scripts, which the number conversion below can't read.
        const bool digit = c >= u'0' && c <= u'9';
        if (digit || c == u'.') {
            const qsizetype start = i;
            int points = 0;
            int digits = 0;
            // Takes the longest run of digits and points before judging it, so "1.2.3" is reported
            // whole as one invalid number instead of being split into "1.2" and ".3".
            while (i < n) {
                const QChar d = text.at(i);
                if (d >= u'0' && d <= u'9') {
                    ++digits;
                } else if (d == u'.') {
                    ++points;
                } else {
                    break;
                }
                ++i;
            }
            const QString run = text.mid(start, i - start);
            double value = 0;
            // Allows "5." and ".5" but refuses a lone "." and anything with two points.
            bool ok = points <= 1 && digits > 0;
            if (ok) {
                const std::string ascii = run.toStdString();
                const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
                // A run too large for a double reads as infinity, like any overflow.
                if (ec == std::errc::result_out_of_range)
                    value = std::numeric_limits<double>::infinity();
                else
                    ok = ec == std::errc() && end == ascii.data() + ascii.size();
            }
            // The position is the zero-based index where the run starts, since i already stands
            // behind it.
            if (!ok)
                throw ArithmeticError(QStringLiteral("Invalid number \"%1\" at position %2")
                                          .arg(run)
                                          .arg(start)
                                          .toStdString());
            out.push_back({TokKind::number, value});
            continue;
        }
        throw ArithmeticError(
            QStringLiteral("Unexpected character \"%1\" at position %2").arg(QString(c)).arg(i).toStdString());
    }
    return out;
}

// One parse over one token list: each method starts at m_pos and leaves it behind what it
// consumed. Precedence comes from the call chain, in which expressions are built from terms and
// terms from factors.
class Parser {
public:
    explicit Parser(std::vector<Tok> tokens) : m_tokens(std::move(tokens)) {}

    // Folds from the left, so "8 - 3 - 2" becomes 5 and then 3. It stops at the first token that
    // is not a plus or minus, which may be a closing parenthesis for the caller to consume or an
    // unexpected leftover.
    double parseExpression() {
        double value = parseTerm();
        while (m_pos < m_tokens.size() &&
               (m_tokens[m_pos].kind == TokKind::plus || m_tokens[m_pos].kind == TokKind::minus)) {
            const bool plus = m_tokens[m_pos++].kind == TokKind::plus;
            const double rhs = parseTerm();
            value = plus ? value + rhs : value - rhs;
        }
        return value;
    }

    bool atEnd() const { return m_pos >= m_tokens.size(); }
    // Counts tokens, not characters: in "10 + 2" the 2 is at position 2.
    std::size_t position() const { return m_pos; }

private:
    // Also folds from the left: "8 / 4 * 2" is 4, not 1.
    double parseTerm() {
        double value = parseFactor();
        while (m_pos < m_tokens.size() &&
               (m_tokens[m_pos].kind == TokKind::star || m_tokens[m_pos].kind == TokKind::slash)) {
            const bool times = m_tokens[m_pos++].kind == TokKind::star;
            const double rhs = parseFactor();
            if (times) {
                value *= rhs;
            } else {
                // Tested on the computed divisor, so "1 / (2 - 2)" fails too. Without it,
                // floating-point division would quietly give infinity or NaN. Negative zero equals
                // 0 and is caught as well.
                if (rhs == 0) throw ArithmeticError("Division by zero");
                value /= rhs;
            }
        }
        return value;
    }

    // One level deeper for a sign or a parenthesis; the recursion is bounded
    // by the levels, not by the length of the input.
    class Nested {
    public:
        // If this throws, the destructor doesn't run and the depth stays raised; that has no
        // effect, because the exception also ends the parser's life.
        explicit Nested(int &depth) : m_depth(depth) {
            if (++m_depth > kMaxArithmeticNesting)
                throw ArithmeticError("Expression nested too deeply (more than " +
                                      std::to_string(kMaxArithmeticNesting) + " levels of parentheses and signs)");
        }
        ~Nested() { --m_depth; }
        // A copy would lower the shared depth a second time when destroyed, weakening the limit.
        Nested(const Nested &) = delete;
        Nested &operator=(const Nested &) = delete;

    private:
        int &m_depth;
    };

    double parseFactor() {
        if (m_pos >= m_tokens.size()) throw ArithmeticError("Unexpected end of expression");
        // The reference stays valid through the recursion because the token list never changes
        // after construction.
        const Tok &tok = m_tokens[m_pos];
        switch (tok.kind) {
        case TokKind::minus: {
            ++m_pos;
            // The guard must live until the recursive call returns, so it is a named local; an
            // unnamed temporary would give its level back at once.
            const Nested level(m_depth);
            // The sign applies to the next factor only, and signs may repeat: "2 * -3" gives -6
            // and "--2" gives 2.
            return -parseFactor();
        }
        case TokKind::plus: {
            ++m_pos;
            const Nested level(m_depth);
            return parseFactor();
        }
        case TokKind::lparen: {
            ++m_pos;
            const Nested level(m_depth);
            // Starts again at the lowest precedence, so "(1 + 2) * 3" has its sum ready before the
            // multiplication.
            const double value = parseExpression();
            if (m_pos >= m_tokens.size() || m_tokens[m_pos].kind != TokKind::rparen) {
                ++m_pos;
                throw ArithmeticError("Missing closing parenthesis");
            }
            ++m_pos;
            return value;
        }
        case TokKind::number:
            ++m_pos;
            return tok.value;
        default:
            throw ArithmeticError("Unexpected token at position " + std::to_string(m_pos));
        }
    }

    std::vector<Tok> m_tokens;
    std::size_t m_pos = 0;
    int m_depth = 0;
};

// The expression as an error quotes it: whole, unless it is over the length
// bound, when its start stands for it (the model sent the rest itself).
QString quotedExpression(const QString &expression) {
    if (expression.size() <= kMaxArithmeticLength) return expression;
    QString start = expression.left(kQuotedStart);
    // The cut counts UTF-16 units and may fall inside a surrogate pair; dropping the orphaned half
    // keeps the quoted text valid.
    if (start.back().isHighSurrogate()) start.chop(1);
    return start + QStringLiteral("\u2026");
}

} // namespace

double evaluateArithmetic(const QString &expression) {
    if (expression.size() > kMaxArithmeticLength)
        throw ArithmeticError("Expression too long (" + std::to_string(expression.size()) + " characters; at most " +
                              std::to_string(kMaxArithmeticLength) + ")");
    Parser parser(tokenise(expression));
    const double value = parser.parseExpression();
    // The parser stops quietly at a token it can't use, so this check is what rejects "2 3" or
    // "(1) )" instead of returning the first part's value.
    if (!parser.atEnd()) throw ArithmeticError("Unexpected token at position " + std::to_string(parser.position()));
    return value;
}

QString formatCalculatorNumber(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Below this bound a whole double is exact and fits a qint64, so the cast loses nothing.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        if (value == 0) return QStringLiteral("0");
        return QString::number(static_cast<qint64>(value));
    }
    // The shortest round-trip digits and their decimal exponent.
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest digits that read back as the same
    // double. These need at most 24 characters, so the buffer can't run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.erase(0, 1);
    const auto e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (char ch : text.substr(0, e))
        if (ch != '.') digits.push_back(ch);

    std::string out;
    const double magnitude = std::fabs(value);
    // Exponent form is rebuilt by hand because to_chars pads the exponent to two digits: "1.5e-07"
    // becomes "1.5e-7".
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(exponent));
    } else {
        const int point = exponent + 1;  // digits before the decimal point
        const int count = static_cast<int>(digits.size());
        // For 0.05 the digits are "5" and the exponent is -2, so point is -1 and one zero is
        // inserted after "0.".
        if (point <= 0) {
            out = "0." + std::string(-point, '0') + digits;
        } else if (point >= count) {
            // Reached by whole numbers from 10^15 up: 10^15 itself has the single digit "1" and
            // point 16, so 15 zeros and ".0" follow.
            out = digits + std::string(point - count, '0') + ".0";
        } else {
            // For 12.5 the digits are "125" and point is 2, giving "12" and "5" around the point.
            out = digits.substr(0, point) + "." + digits.substr(point);
        }
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

ToolDefinition CalculatorTool::definition() const {
    OrderedJson expression = OrderedJson::object();
    expression["type"] = "string";
    expression["description"] = "The arithmetic expression to evaluate, e.g. \"2 + 2\" or \"(17 * 3.5) / 2\".";
    OrderedJson schema = OrderedJson::object();
    schema["type"] = "object";
    schema["properties"] = OrderedJson::object();
    schema["properties"]["expression"] = expression;
    schema["required"] = OrderedJson::array({"expression"});
    return {name(),
            QStringLiteral("Evaluate a simple arithmetic expression. Use this whenever you need to compute a number "
                           "rather than guess. Supports +, -, *, /, parentheses, and decimal numbers. Do not use for "
                           "algebra or anything symbolic."),
            schema, ToolPermission::none, ToolCapability::read};
}

QCoro::Task<ToolResult> CalculatorTool::execute(ToolInvocation invocation) {
    const auto it = invocation.input.find("expression");
    if (it == invocation.input.end() || !it->is_string())
        co_return ToolResult::error(QStringLiteral("Missing or empty \"expression\" argument."));
    const QString expression = QString::fromStdString(it->get<std::string>());
    // Blank text gets the same answer as a missing argument, rather than the parser's error about
    // an unexpected end.
    if (expression.trimmed().isEmpty())
        co_return ToolResult::error(QStringLiteral("Missing or empty \"expression\" argument."));
    try {
        co_return ToolResult::success(formatCalculatorNumber(evaluateArithmetic(expression)));
    } catch (const ArithmeticError &e) {
        // Bad expressions are reported as a result, so the model can read the reason and correct
        // its input. Other exception types are not caught here.
        co_return ToolResult::error(QStringLiteral("Could not evaluate \"") + quotedExpression(expression) +
                                    QStringLiteral("\": ") + QString::fromStdString(e.what()));
    }
}

} // namespace corvanell
