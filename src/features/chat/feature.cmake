# The features whose headers this one may include (cmake/check_layering.cmake).
corvanell_feature(chat
  DEPENDS agent_personas agent_teams agents analytics integrations memory permissions voice workspace)
