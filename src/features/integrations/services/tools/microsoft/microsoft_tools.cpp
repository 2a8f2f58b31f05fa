/*
 * Builds one flat list of tools by joining the lists of the Outlook, OneDrive, OneNote, To Do,
 * Planner and Teams families, in that order.
 */
#include "features/integrations/services/tools/microsoft/microsoft_tools.h"

#include "features/integrations/services/tools/microsoft/files_notes_tools.h"
#include "features/integrations/services/tools/microsoft/outlook_tools.h"
#include "features/integrations/services/tools/microsoft/teams_planner_tools.h"
#include "features/integrations/services/tools/microsoft/todo_tools.h"

namespace corvanell {

QList<ToolExecutorPtr> microsoftTools() {
    QList<ToolExecutorPtr> tools;
    // Appending keeps each family's own order, so the Outlook tools come first.
    tools += outlookTools();
    tools += onedriveTools();
    tools += onenoteTools();
    tools += todoTools();
    tools += plannerTools();
    tools += teamsTools();
    return tools;
}

} // namespace corvanell
