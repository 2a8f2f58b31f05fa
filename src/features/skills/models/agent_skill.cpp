#include "features/skills/models/agent_skill.h"

namespace corvanell {

namespace {
const QSet<QString> &stopWords() {
    static const QSet<QString> words{
        "a",    "an",    "and",  "are",  "as",   "at",    "be",   "by",    "can",  "could", "do",   "does",
        "for",  "from",  "get",  "have", "how",  "i",     "if",   "in",    "is",   "it",    "me",   "my",
        "of",   "on",    "or",   "please", "so", "s",     "t",    "that",  "the",  "this",  "to",   "use",
        "want", "was",   "we",   "were", "what", "when",  "will", "with",  "you",  "your"};
    return words;
}
} // namespace

QSet<QString> agentSkillContentTokens(const QString &text) {
    QSet<QString> out;
    const QString lower = text.toLower();
    QString piece;
    auto flush = [&] {
        if (piece.size() >= 3 && !stopWords().contains(piece)) {
            QString token = piece;
            if (token.endsWith(QStringLiteral("'s")))
                token.chop(2);
            else if (token.size() >= 4 && token.endsWith(QLatin1Char('s')))
                token.chop(1);
            out.insert(token);
        }
        piece.clear();
    };
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            piece.append(c);
        else
            flush();
    }
    flush();
    return out;
}

} // namespace corvanell
