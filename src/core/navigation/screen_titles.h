#pragma once

#include <QString>

namespace corvanell {

// The title a screen shows to people, from its screen name in the route
// table ("SkillMarketplaceScreen" -> "Skills marketplace"). A name the table
// does not know is spelled out from its words ("FooBarScreen" -> "Foo bar").
QString screenTitle(const QString &screen);

} // namespace corvanell
