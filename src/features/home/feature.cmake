# The features whose headers this one may include (cmake/check_layering.cmake).
corvanell_feature(home
  DEPENDS agent_teams agents analytics automation briefings chat workspace)
