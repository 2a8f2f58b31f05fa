/*
 * Carries OAuth client settings in which each value may be absent, and compares them as a whole.
 */
#pragma once

#include <QString>
#include <optional>

namespace corvanell {

// The client credentials of the two OAuth applications.
struct OAuthCredentials {
    std::optional<QString> googleClientId;
    std::optional<QString> googleClientSecret;
    std::optional<QString> microsoftClientId;
    std::optional<QString> microsoftTenant;

    // An empty string counts as missing, just like an absent value.
    bool hasGoogle() const { return googleClientId && !googleClientId->isEmpty(); }
    bool hasMicrosoft() const { return microsoftClientId && !microsoftClientId->isEmpty(); }
    bool operator==(const OAuthCredentials &) const = default;
};

} // namespace corvanell
