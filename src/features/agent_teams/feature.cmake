# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(agent_teams
  DEPENDS agents
  PUBLIC
    agent_teams_routes.h
    models/delegation_event.h
    repositories/agent_group_repository.h
    repositories/delegated_task_repository.h
    repositories/organisation_repository.h
    repositories/team_repository.h
    services/agent_container_id_migrator.h
    services/agent_group_migrator.h
    services/delegation_event_bus.h
    viewmodels/delegated_task_list_notifier.h)
