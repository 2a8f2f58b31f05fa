/*
 * Turns a screen's route name into the title people read. screenTitle looks for the exact name in
 * a fixed table first and only on a miss hands it to spelledOut, which derives words from the
 * name's capitals. The table therefore matters most where the derived words would be wrong or
 * unwanted: "TeamCanvasScreen" shows as "Teams", not "Team canvas".
 */
#include "core/navigation/screen_titles.h"

#include <QHash>

namespace corvanell {

namespace {

// "FooBarScreen" -> "Foo bar": words split at capitals, all but the first
// lowered, a trailing "Screen" dropped.
QString spelledOut(const QString &screen) {
    // A name that is just "Screen" has size 6, so it is kept whole and does not become an empty
    // title.
    QString name = screen;
    if (name.endsWith(QLatin1String("Screen")) && name.size() > 6) name.chop(6);
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A space goes in only where a capital follows a character that is not one. In "FooBar"
        // the 'B' at index 3 follows 'o', giving "Foo bar"; a run of capitals stays one word, so
        // "ABTest" becomes "Abtest".
        if (i > 0 && c.isUpper() && !name.at(i - 1).isUpper()) out += QLatin1Char(' ');
        out += i > 0 ? c.toLower() : c;
    }
    return out;
}

} // namespace

QString screenTitle(const QString &screen) {
    // Built once, on the first call, and only read afterwards. Keys must match the route name
    // exactly, case and "Screen" suffix included; a mistyped key brings no error, just the
    // spelled-out title.
    static const QHash<QString, QString> titles{
        {QStringLiteral("HomeScreen"), QStringLiteral("Today")},
        {QStringLiteral("AgentSelfNotesScreen"), QStringLiteral("Self-notes")},
        {QStringLiteral("IntegrationsScreen"), QStringLiteral("Apps")},
        {QStringLiteral("ImapAccountsScreen"), QStringLiteral("Mail accounts")},
        {QStringLiteral("McpCatalogueScreen"), QStringLiteral("MCP servers")},
        {QStringLiteral("MemoryScreen"), QStringLiteral("Memory")},
        {QStringLiteral("BriefingsScreen"), QStringLiteral("Briefings")},
        {QStringLiteral("InboxTriageScreen"), QStringLiteral("Inbox triage")},
        {QStringLiteral("TasksScreen"), QStringLiteral("Tasks")},
        {QStringLiteral("PermissionsScreen"), QStringLiteral("Permissions")},
        {QStringLiteral("HierarchyScreen"), QStringLiteral("Hierarchy")},
        {QStringLiteral("HierarchyCanvasScreen"), QStringLiteral("Hierarchy canvas")},
        {QStringLiteral("TeamListScreen"), QStringLiteral("Manage teams")},
        {QStringLiteral("TeamCanvasScreen"), QStringLiteral("Teams")},
        {QStringLiteral("AutomationScreen"), QStringLiteral("Automation")},
        {QStringLiteral("WorkflowListScreen"), QStringLiteral("Workflows")},
        {QStringLiteral("WorkflowBuilderScreen"), QStringLiteral("Workflow builder")},
        {QStringLiteral("SkillMarketplaceScreen"), QStringLiteral("Skills marketplace")},
        {QStringLiteral("SkillBuilderScreen"), QStringLiteral("Skill builder")},
        {QStringLiteral("CanvasScreen"), QStringLiteral("Canvas")},
        {QStringLiteral("AdminScreen"), QStringLiteral("Admin console")},
        {QStringLiteral("MembersScreen"), QStringLiteral("Members")},
        {QStringLiteral("BillingScreen"), QStringLiteral("Billing")},
        {QStringLiteral("PoliciesScreen"), QStringLiteral("Policies")},
        {QStringLiteral("AuditLogScreen"), QStringLiteral("Audit log")},
        {QStringLiteral("SsoScreen"), QStringLiteral("Single sign-on")},
        {QStringLiteral("ApiTokensScreen"), QStringLiteral("API tokens")},
        {QStringLiteral("DeploymentScreen"), QStringLiteral("Deployment")},
        {QStringLiteral("ComplianceScreen"), QStringLiteral("Compliance")},
        {QStringLiteral("ReportsScreen"), QStringLiteral("Engineering reports")},
    };
    const auto it = titles.constFind(screen);
    return it != titles.constEnd() ? *it : spelledOut(screen);
}

} // namespace corvanell
