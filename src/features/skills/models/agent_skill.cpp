/*
 * Converts skills to and from JSON and SKILL.md text, merges built-in with custom ones, and
 * decides by word overlap whether a skill fits a message. The registry keeps the merged list as a
 * snapshot: it is built in the constructor and rebuilt by reload whenever the custom repository
 * signals a change. Lookups therefore read memory, not the store. Relevance runs both texts
 * through the same tokenizer, so its simplifications apply equally to each side.
 */
#include "features/skills/models/agent_skill.h"

#include "core/storage/json_fields.h"
#include "features/skills/repositories/custom_agent_skill_repository.h"

#include <QJsonArray>

namespace corvanell {

namespace {

// Adding 3 before the integer division rounds up: 8 units give 11 / 4 = 2, 9 give 12 / 4 = 3, and
// 0 stays 0.
int quarterUp(qsizetype units) { return int((units + 3) / 4); }

// Words are looked up in lower case and before stemming, so entries belong here in that form:
// "does", not "doe".
const QSet<QString> &stopWords() {
    static const QSet<QString> words{
        "a",    "an",   "and",  "are",  "as",     "at",  "be",   "by",   "can",  "could", "do",   "does",
        "for",  "from", "get",  "have", "how",    "i",   "if",   "in",   "is",   "it",    "me",   "my",
        "of",   "on",   "or",   "please", "so",   "s",   "t",    "that", "the",  "this",  "to",   "use",
        "want", "was",  "we",   "were", "what",   "when", "will", "with", "you", "your"};
    return words;
}

} // namespace

int AgentSkill::teaserTokenEstimate() const { return quarterUp(displayName.size() + 2 + description.size()); }

int AgentSkill::bodyTokenEstimate() const { return quarterUp(body.size()); }

OrderedJson AgentSkill::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["display_name"] = displayName.toStdString();
    j["description"] = description.toStdString();
    j["body"] = body.toStdString();
    if (category) j["category"] = category->toStdString();
    if (!references.isEmpty()) {
        OrderedJson refs = OrderedJson::object();
        // QMap iterates in key order, so the same references are written in the same order each
        // time.
        for (auto it = references.cbegin(); it != references.cend(); ++it)
            refs[it.key().toStdString()] = it.value().toStdString();
        j["references"] = refs;
    }
    j["source"] = source == AgentSkillSource::bundled ? "bundled" : "custom";
    return j;
}

AgentSkill AgentSkill::fromJson(const QJsonObject &json) {
    using namespace json_fields;
    AgentSkill s;
    s.id = requiredText(json, QStringLiteral("id"));
    s.displayName = requiredText(json, QStringLiteral("display_name"));
    s.description = requiredText(json, QStringLiteral("description"));
    s.body = requiredText(json, QStringLiteral("body"));
    s.category = optionalText(json, QStringLiteral("category"));
    const QJsonValue refs = json.value(QStringLiteral("references"));
    // References are optional: a missing value or one that is no object leaves the map empty
    // instead of throwing as the required texts do.
    if (refs.isObject()) {
        const QJsonObject o = refs.toObject();
        // A value that is no string is converted through QVariant: the number 3 becomes "3", while
        // a nested object or array becomes an empty text.
        for (auto it = o.begin(); it != o.end(); ++it)
            s.references.insert(it.key(), it.value().isString() ? it.value().toString()
                                                                : it.value().toVariant().toString());
    }
    const QJsonValue source = json.value(QStringLiteral("source"));
    // Anything but the exact text "bundled", including a missing key, reads as custom.
    s.source = source.isString() && source.toString() == QLatin1String("bundled") ? AgentSkillSource::bundled
                                                                                   : AgentSkillSource::custom;
    return s;
}

AgentSkill AgentSkill::parseSkillMd(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) ++start;
    const QString doc = text.mid(start);
    if (!doc.startsWith(QLatin1String("---")))
        throw SkillMdFormatError("SKILL.md must start with --- frontmatter delimiter.");
    const QString rest = doc.mid(3);
    // The first line starting with --- closes the frontmatter, so later ones stay in the body. For
    // "---\nname: a\n---\nBody" the rest is "\nname: a\n---\nBody", close is 8, and the body
    // starts at 8 + 4, past the newline and three dashes.
    const qsizetype close = rest.indexOf(QLatin1String("\n---"));
    if (close < 0) throw SkillMdFormatError("SKILL.md frontmatter is not closed with ---.");
    const QString front = rest.left(close).trimmed();
    const QString body = rest.mid(close + 4).trimmed();
    QString name;
    QString description;
    for (const QString &line : front.split(QLatin1Char('\n'))) {
        // The split is at the first colon, so "description: Use when: asked" keeps "Use when:
        // asked". Lines without a colon and unknown keys are skipped, and a repeated key takes its
        // last value. Trimming also removes the carriage return of Windows line ends.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("name"))
            name = value;
        else if (key == QLatin1String("description"))
            description = value;
    }
    if (name.isEmpty()) throw SkillMdFormatError("SKILL.md frontmatter missing `name`.");
    if (description.isEmpty()) throw SkillMdFormatError("SKILL.md frontmatter missing `description`.");
    AgentSkill s;
    // The name doubles as the id, so a document named like a built-in skill replaces that skill in
    // mergeSkills.
    s.id = name;
    s.displayName = name;
    s.description = description;
    s.body = body;
    s.source = AgentSkillSource::custom;
    return s;
}

QList<AgentSkill> mergeSkills(const QList<AgentSkill> &bundled, const QList<AgentSkill> &custom) {
    // Built-in pdf and docx with a custom pdf give docx, then the custom pdf: a replacement moves
    // to the custom part of the list.
    QSet<QString> customIds;
    for (const auto &s : custom) customIds.insert(s.id);
    QList<AgentSkill> out;
    for (const auto &s : bundled)
        if (!customIds.contains(s.id)) out.append(s);
    out.append(custom);
    return out;
}

AgentSkillRegistry::AgentSkillRegistry(CustomAgentSkillRepository *custom) : m_custom(custom) {
    // The repository is not owned and must outlive its use here. Without one, the registry serves
    // the built-in skills alone.
    if (m_custom) connect(m_custom, &CustomAgentSkillRepository::changed, this, &AgentSkillRegistry::reload);
    m_skills = mergeSkills(bundledAgentSkills(), m_custom ? m_custom->loadAll() : QList<AgentSkill>{});
}

void AgentSkillRegistry::reload() {
    m_skills = mergeSkills(bundledAgentSkills(), m_custom ? m_custom->loadAll() : QList<AgentSkill>{});
    Q_EMIT changed();
}

std::optional<AgentSkill> AgentSkillRegistry::byId(const QString &id) const {
    for (const auto &s : m_skills)
        if (s.id == id) return s;
    return std::nullopt;
}

const Provider<AgentSkillRegistry> agentSkillRegistryProvider{
    "agentSkillRegistry", perUser, [](Ref &ref) {
        return std::make_unique<AgentSkillRegistry>(&ref.watch(localCustomAgentSkillRepositoryProvider));
    }};

QString AgentSkillRelevance::stem(const QString &token) {
    // The length limit keeps short words whole: "pdfs" becomes "pdf", but "gas" stays. "class"
    // becomes "clas", which still matches because both texts are stemmed alike.
    if (token.size() >= 4 && token.endsWith(QLatin1Char('s'))) return token.chopped(1);
    return token;
}

QSet<QString> AgentSkillRelevance::contentTokens(const QString &text) {
    QSet<QString> out;
    const QString lower = text.toLower();
    QString piece;
    auto flush = [&] {
        // Stop words and length are tested on the whole word, then the stem is stored: "PDFs to
        // merge" yields "pdf" and "merge".
        if (!piece.isEmpty() && !stopWords().contains(piece) && piece.size() >= 3) out.insert(stem(piece));
        piece.clear();
    };
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        // Any character outside a-z and 0-9 ends the word, accented letters included: "résumé"
        // leaves only "sum", since "r" is too short.
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            piece.append(c);
        else
            flush();
    }
    // The last word has no separator after it, so it would be lost without this call.
    flush();
    return out;
}

bool AgentSkillRelevance::isRelevant(const QString &description, const QString &message) {
    if (message.trimmed().isEmpty()) return false;
    const QSet<QString> skill = contentTokens(description);
    if (skill.isEmpty()) return false;
    // One shared word is enough; neither the number of matches nor their order counts.
    return skill.intersects(contentTokens(message));
}

} // namespace corvanell
