# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(permissions
  DEPENDS agents integrations
  PUBLIC
    permissions_routes.h
    repositories/capability_grants_repository.h
    services/agent_permissions_migrator.h
    services/capability_resolver_loader.h)
