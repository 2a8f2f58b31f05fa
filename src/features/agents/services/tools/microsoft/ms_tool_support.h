#pragma once

#include "core/utils/ordered_json.h"
#include "features/agents/services/agent_tool_registry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <stdexcept>

// Argument reading and rendering shared by the tools over the Microsoft
// backends (Outlook, OneDrive, OneNote, Planner, Teams, To Do).
namespace corvanell::mstools {

// A wrong-typed optional argument. Escapes `execute`; the tool loop reports it.
class ArgumentTypeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A text of at least one character (untrimmed), else nothing.
std::optional<QString> requiredText(const OrderedJson &input, const char *key);
// Any text (also empty), else nothing.
std::optional<QString> anyText(const OrderedJson &input, const char *key);
// Absent or null: nothing. Present with another type: ArgumentTypeError.
std::optional<QString> optionalText(const OrderedJson &input, const char *key);
std::optional<qint64> optionalInt(const OrderedJson &input, const char *key);
std::optional<bool> optionalBool(const OrderedJson &input, const char *key);
// The text elements of a list, in order; anything else gives an empty list.
QStringList textList(const OrderedJson &input, const char *key);

// An ISO-8601 date-time text (with a zone: kept in UTC; without: local).
// Any other value, or an unreadable text, gives nothing.
std::optional<QDateTime> readDateTime(const OrderedJson &input, const char *key);
std::optional<QDateTime> parseToolDateTime(const QString &text);
// "2026-04-14T09:00:00.000Z" for a UTC instant; a local one carries no zone.
QString isoText(const QDateTime &instant);

// The lines joined by line breaks, trailing white space removed.
QString joinTrimmed(const QStringList &lines);

// One property of an input schema: name, type, optional description and,
// for an array, the item type.
struct Property {
    const char *name;
    const char *type;
    QString description = {};
    const char *itemType = nullptr;
};
OrderedJson objectSchema(std::initializer_list<Property> properties, std::initializer_list<const char *> required = {});

} // namespace corvanell::mstools
