# The features this one may use: include, or name in its QML (cmake/check_layering.cmake).
corvanell_feature(chat
  DEPENDS agent_personas agent_teams agents analytics integrations permissions voice workspace)
