/*
 * Lists the chat feature's two routes, each joining a path and screen name to its QML file; the
 * conversation path carries the agent's id.
 */
#include "features/chat/chat_routes.h"

#include "core/navigation/route_builders.h"

namespace corvanell {

std::vector<RouteDefinition> chatRoutes() {
    return {
        built(withParameter("/chat/:agentId", "ChatScreen", "agentId", "agentId"),
              "features/chat/views/ChatScreen.qml"),
        built(plain("/chat-search", "ChatSearchScreen"), "features/chat/views/ChatSearchScreen.qml"),
    };
}

} // namespace corvanell
