# The features whose headers this one may include (cmake/check_layering.cmake).
corvanell_feature(integrations
  DEPENDS agents workspace)
