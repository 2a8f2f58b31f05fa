# The features this one may use: include, or name in its QML (cmake/check_layering.cmake).
corvanell_feature(home
  DEPENDS agent_teams agents analytics automation briefings chat workspace)
