# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(agents
  DEPENDS workspace
  PUBLIC
    agents_routes.h
    models/agent.h
    models/agent_role_template.h
    repositories/agent_repository.h
    repositories/cloud_syncing_agent_repository.h
    repositories/cloud_syncing_custom_agent_role_repository.h
    services/agent_tool_reconciliation_migrator.h
    services/agent_tool_registry.h
    services/avatar_picker_service.h
    services/browser/browser_backend.h
    services/tool_loop.h
    services/tools/browser_tools.h
    services/tools/calculator_tool.h
    services/tools/current_time_tool.h
    services/tools/propose_action_tool.h
    viewmodels/agent_list_notifier.h
    viewmodels/agent_roster_model.h
    viewmodels/agent_template_list_notifier.h
    viewmodels/custom_agent_role_list_notifier.h)
