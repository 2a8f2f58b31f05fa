# The features this one may use (include, or name in its QML), and its headers
# that the app and other features may include: the rest are its own
# (cmake/check_layering.cmake).
corvanell_feature(integrations
  DEPENDS agents workspace
  PUBLIC
    integrations_routes.h
    models/integration.h
    models/mcp_server_config.h
    services/mcp_connection_manager.h
    services/mcp_server_meta_executor.h
    services/tools/google_tools.h
    services/tools/microsoft/microsoft_tools.h
    viewmodels/integrations_notifier.h)
