/*
 * Turns custom skills and their steps into JSON and back, compares them by value, makes new steps
 * and moves steps within a list. Reading goes from CustomSkill::fromJson to SkillStep::fromJson,
 * which calls itself for the steps nested in branches; writing follows the same path into
 * OrderedJson. Both directions share the name tables below, so a name that is written can be read
 * again. On reading, entries of a step list that are not objects are dropped, while an object that
 * cannot be read throws and ends the load of the whole skill.
 */
#include "features/skills/models/custom_skill.h"

#include "core/storage/json_fields.h"
#include "core/storage/json_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <stdexcept>

namespace corvanell {

namespace {

// These texts are what toJson writes and fromJson looks up, so they are part of the stored format:
// changing one cuts off data saved under the old text.
constexpr std::array<EnumName<TriggerKind>, 3> kTriggerKinds{{
    {TriggerKind::schedule, u"schedule"}, {TriggerKind::event, u"event"}, {TriggerKind::manual, u"manual"}}};
constexpr std::array<EnumName<OutputChannel>, 3> kChannels{{
    {OutputChannel::chat, u"chat"}, {OutputChannel::notification, u"notification"}, {OutputChannel::canvas, u"canvas"}}};
constexpr std::array<EnumName<SkillStepKind>, 5> kKinds{{{SkillStepKind::trigger, u"trigger"},
                                                         {SkillStepKind::condition, u"condition"},
                                                         {SkillStepKind::action, u"action"},
                                                         {SkillStepKind::output, u"output"},
                                                         {SkillStepKind::branch, u"branch"}}};

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// An object whose every value is text; absent gives an empty map.
QMap<QString, QString> textMap(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    QMap<QString, QString> out;
    if (json_fields::isAbsent(v)) return out;
    if (!v.isObject()) json_fields::wrongType(key, "Map", v);
    const QJsonObject m = v.toObject();
    for (auto it = m.begin(); it != m.end(); ++it) {
        // A bad value is reported by its path: a number under "hour" in "config" is named
        // "config.hour".
        if (!it.value().isString()) json_fields::wrongType(key + QLatin1Char('.') + it.key(), "String", it.value());
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// QMap iterates in ascending key order, so keys are added sorted and not in the order they had
// when loaded. An empty map gives an empty object, which textMap reads back as an empty map.
OrderedJson mapJson(const QMap<QString, QString> &m) {
    OrderedJson j = OrderedJson::object();
    for (auto it = m.cbegin(); it != m.cend(); ++it) j[it.key().toStdString()] = it.value().toStdString();
    return j;
}

// Order counts: [A, B] and [B, A] differ. Works in mutual recursion with SkillStep::operator==,
// which calls this for the branches.
bool sameSteps(const QList<SkillStep> &a, const QList<SkillStep> &b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

} // namespace

// Compares the fields of every kind, also those this step's kind does not use. toJson leaves the
// unused ones out, so a condition step with a non-default channel differs from its own saved and
// reloaded copy.
bool SkillStep::operator==(const SkillStep &o) const {
    if (kind != o.kind || id != o.id || name != o.name || enabled != o.enabled || triggerKind != o.triggerKind ||
        config != o.config || expression != o.expression || actionId != o.actionId || params != o.params ||
        channel != o.channel || templateText != o.templateText || branches.size() != o.branches.size())
        return false;
    for (qsizetype i = 0; i < branches.size(); ++i)
        if (!sameSteps(branches[i], o.branches[i])) return false;
    return true;
}

bool CustomSkill::operator==(const CustomSkill &o) const {
    return id == o.id && name == o.name && description == o.description && iconName == o.iconName &&
           createdAt == o.createdAt && sameSteps(steps, o.steps);
}

QString triggerKindName(TriggerKind kind) { return enumName(kTriggerKinds, kind); }
QString outputChannelName(OutputChannel channel) { return enumName(kChannels, channel); }
QString skillStepKindName(SkillStepKind kind) { return enumName(kKinds, kind); }

SkillStep SkillStep::fromJson(const QJsonObject &json) {
    using namespace json_fields;
    const QJsonValue type = json.value(QStringLiteral("type"));
    // Text for the error below. QJsonDocument takes an object or an array at its root, so another
    // value is wrapped in an array and the brackets are cut off again: 7 becomes "[7]", then "7".
    const QString typeText = type.isString() ? type.toString()
                             : isAbsent(type) ? QStringLiteral("null")
                                              : QString::fromUtf8(QJsonDocument(QJsonArray{type}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    std::optional<SkillStepKind> kind;
    if (type.isString())
        for (const auto &k : kKinds)
            if (k.name == typeText) kind = k.value;
    // Thrown before the other keys are read, so an unknown type is what gets reported even when
    // the id is missing too.
    if (!kind) throw std::runtime_error(("Unknown SkillStep type: " + typeText).toStdString());
    SkillStep s;
    s.kind = *kind;
    s.id = requiredText(json, QStringLiteral("id"));
    s.name = requiredText(json, QStringLiteral("name"));
    s.enabled = boolOr(json, QStringLiteral("enabled"), true);
    switch (s.kind) {
    case SkillStepKind::trigger:
        // Here "kind" is the trigger kind; the step's own kind is stored under "type".
        s.triggerKind = enumFromName(kTriggerKinds, json.value(QStringLiteral("kind")), TriggerKind::manual);
        s.config = textMap(json, QStringLiteral("config"));
        break;
    case SkillStepKind::condition:
        s.expression = textOr(json, QStringLiteral("expression"), QString());
        break;
    case SkillStepKind::action:
        s.actionId = textOr(json, QStringLiteral("actionId"), QString());
        s.params = textMap(json, QStringLiteral("params"));
        break;
    case SkillStepKind::output:
        s.channel = enumFromName(kChannels, json.value(QStringLiteral("channel")), OutputChannel::chat);
        s.templateText = textOr(json, QStringLiteral("template"), QString());
        break;
    case SkillStepKind::branch:
        // A missing or non-array "branches" gives no branches. An entry that is not an array is
        // dropped and later ones move up: [[a], 5, [b]] loads as two branches, with b in the
        // second. An empty array stays as an empty branch.
        for (const auto &branch : json.value(QStringLiteral("branches")).toArray()) {
            if (!branch.isArray()) continue;
            QList<SkillStep> steps;
            for (const auto &step : branch.toArray())
                if (step.isObject()) steps.append(SkillStep::fromJson(step.toObject()));
            s.branches.append(steps);
        }
        break;
    }
    return s;
}

OrderedJson SkillStep::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["type"] = skillStepKindName(kind).toStdString();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["enabled"] = enabled;
    switch (kind) {
    case SkillStepKind::trigger:
        j["kind"] = triggerKindName(triggerKind).toStdString();
        j["config"] = mapJson(config);
        break;
    case SkillStepKind::condition:
        j["expression"] = expression.toStdString();
        break;
    case SkillStepKind::action:
        j["actionId"] = actionId.toStdString();
        j["params"] = mapJson(params);
        break;
    case SkillStepKind::output:
        j["channel"] = outputChannelName(channel).toStdString();
        j["template"] = templateText.toStdString();
        break;
    case SkillStepKind::branch: {
        OrderedJson all = OrderedJson::array();
        for (const auto &branch : branches) {
            OrderedJson steps = OrderedJson::array();
            for (const auto &step : branch) steps.push_back(step.toJson());
            all.push_back(steps);
        }
        j["branches"] = all;
        break;
    }
    }
    return j;
}

// Leaves this step unchanged; the copy keeps the id, so it can still be matched to the original.
SkillStep SkillStep::rename(const QString &newName) const {
    SkillStep copy = *this;
    copy.name = newName;
    return copy;
}

// Fields not set here keep the struct's defaults: enabled, manual trigger, chat channel, empty
// texts and maps.
SkillStep SkillStep::newOfType(SkillStepType type) {
    SkillStep s;
    s.id = newUuid();
    switch (type) {
    case SkillStepType::trigger:
        s.kind = SkillStepKind::trigger;
        s.name = QStringLiteral("New trigger");
        break;
    case SkillStepType::condition:
        s.kind = SkillStepKind::condition;
        s.name = QStringLiteral("New condition");
        break;
    case SkillStepType::action:
        s.kind = SkillStepKind::action;
        s.name = QStringLiteral("New action");
        break;
    case SkillStepType::output:
        s.kind = SkillStepKind::output;
        s.name = QStringLiteral("New output");
        break;
    }
    return s;
}

CustomSkill CustomSkill::fromJson(const QJsonObject &json) {
    using namespace json_fields;
    CustomSkill s;
    s.id = requiredText(json, QStringLiteral("id"));
    s.name = requiredText(json, QStringLiteral("name"));
    s.description = textOr(json, QStringLiteral("description"), QString());
    s.iconName = textOr(json, QStringLiteral("iconName"), QStringLiteral("build_circle"));
    for (const auto &step : json.value(QStringLiteral("steps")).toArray())
        if (step.isObject()) s.steps.append(SkillStep::fromJson(step.toObject()));
    s.createdAt = dateTimeFromJson(json.value(QStringLiteral("createdAt")));
    return s;
}

OrderedJson CustomSkill::toJson() const {
    OrderedJson j = OrderedJson::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["description"] = description.toStdString();
    j["iconName"] = iconName.toStdString();
    OrderedJson all = OrderedJson::array();
    for (const auto &step : steps) all.push_back(step.toJson());
    j["steps"] = all;
    // Milliseconds since the epoch fix the moment but not the time zone createdAt was in.
    j["createdAt"] = createdAt.toMSecsSinceEpoch();
    return j;
}

QList<SkillStep> reorderSkillSteps(QList<SkillStep> steps, int oldIndex, int newIndex) {
    const int length = int(steps.size());
    if (oldIndex < 0 || oldIndex >= length) return steps;
    // Taking the step out shifts the later ones down by one, so a target behind it drops by one
    // too. With [A, B, C, D], old 0 and new 3, the target becomes 2 and the result is [B, C, A,
    // D]; new 4 becomes 3 and puts A last.
    if (oldIndex < newIndex) newIndex -= 1;
    if (newIndex < 0) newIndex = 0;
    SkillStep moved = steps.takeAt(oldIndex);
    // After takeAt the list holds length - 1 steps, so inserting at that index appends; a larger
    // target is cut to it.
    steps.insert(std::min(newIndex, length - 1), moved);
    return steps;
}

} // namespace corvanell
