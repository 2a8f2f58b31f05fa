#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/ordered_json.h"
#include "features/agents/services/agent_tool_registry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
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

// The lines joined by line breaks, trailing white space removed.
QString joinTrimmed(const QStringList &lines);

// `whenEmpty` for no items; else "<n> <noun>:" ("1 messages:" too) and the
// `toListLine` of each item.
template <class Item>
ToolResult listingResult(const QList<Item> &items, const char *noun, const QString &whenEmpty) {
    if (items.isEmpty()) return ToolResult::success(whenEmpty);
    QStringList lines{QStringLiteral("%1 %2:").arg(items.size()).arg(QLatin1String(noun))};
    for (const Item &item : items) lines << item.toListLine();
    return ToolResult::success(joinTrimmed(lines));
}

// The task listing of the To Do and Planner tools: `notConnectedText` without
// a backend, then "include_completed" (default false) is read.
template <class Backend>
QCoro::Task<ToolResult> listTasks(std::shared_ptr<Backend> backend, OrderedJson input, QString notConnectedText) {
    if (!backend) co_return ToolResult::error(notConnectedText);
    const bool includeCompleted = optionalBool(input, "include_completed").value_or(false);
    const auto r = co_await backend->listTasks(includeCompleted);
    if (r.error) co_return ToolResult::error(*r.error);
    co_return listingResult(*r.value, "tasks", QStringLiteral("No tasks."));
}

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
