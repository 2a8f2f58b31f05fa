#pragma once

#include "core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <optional>

namespace corvanell {

enum class TriggerKind { schedule, event, manual };
enum class OutputChannel { chat, notification, canvas };
// The kinds a user can add in the builder (branch steps come only from storage).
enum class SkillStepType { trigger, condition, action, output };
enum class SkillStepKind { trigger, condition, action, output, branch };

QString triggerKindName(TriggerKind kind);
QString outputChannelName(OutputChannel channel);
QString skillStepKindName(SkillStepKind kind);

using SkillVariables = QMap<QString, QString>;

// One step of a custom skill. The kind decides which of the own fields mean
// anything: trigger (triggerKind, config), condition (expression), action
// (actionId, params), output (channel, templateText), branch (branches).
struct SkillStep {
    SkillStepKind kind = SkillStepKind::trigger;
    QString id;
    QString name;
    bool enabled = true;
    TriggerKind triggerKind = TriggerKind::manual;
    QMap<QString, QString> config;
    QString expression;
    QString actionId;
    QMap<QString, QString> params;
    OutputChannel channel = OutputChannel::chat;
    QString templateText;
    QList<QList<SkillStep>> branches;

    // Throws std::runtime_error "Unknown SkillStep type: <type>" for a type
    // that is not one of the five (case-sensitive), and std::invalid_argument
    // for a member of the wrong JSON type.
    static SkillStep fromJson(const QJsonObject &json);
    // "type", "id", "name", "enabled", then the kind's own keys.
    OrderedJson toJson() const;

    SkillStep rename(const QString &newName) const;
    // A default step of a type the builder adds, with a new UUID.
    static SkillStep newOfType(SkillStepType type);
    bool operator==(const SkillStep &other) const;
};

// A flow the user builds step by step; agents call it as a tool.
struct CustomSkill {
    QString id;
    QString name;
    QString description;
    QString iconName = QStringLiteral("build_circle");
    QList<SkillStep> steps;
    QDateTime createdAt;

    // Malformed steps make the whole skill fail (the store skips it).
    static CustomSkill fromJson(const QJsonObject &json);
    // "id", "name", "description", "iconName", "steps", "createdAt" (ms).
    OrderedJson toJson() const;
    bool operator==(const CustomSkill &other) const;
};

// Moves one step as a reorderable list reports it: `newIndex` counts
// positions before the move. An old index out of range changes nothing.
QList<SkillStep> reorderSkillSteps(QList<SkillStep> steps, int oldIndex, int newIndex);

} // namespace corvanell
