/*
 * Checks that templateChips puts the model first, shows at most four tools and counts the rest:
 * six tools end in "+2 more", four need no counter, and none leave the model alone.
 */
#include "features/agents/viewmodels/agent_template_gallery_model.h"

#include <gtest/gtest.h>

namespace template_gallery_test {

using namespace corvanell;

TEST(TemplateGallery, ChipsShowTheModelFourToolsAndWhatIsLeft) {
    AgentTemplate t;
    t.modelId = "claude-opus-4";
    t.enabledTools = {"a", "b", "c", "d", "e", "f"};
    EXPECT_EQ(templateChips(t), (QStringList{"claude-opus-4", "a", "b", "c", "d", "+2 more"}));
    t.enabledTools = {"a", "b", "c", "d"};
    EXPECT_EQ(templateChips(t), (QStringList{"claude-opus-4", "a", "b", "c", "d"}));
    t.enabledTools = {};
    EXPECT_EQ(templateChips(t), QStringList{"claude-opus-4"});
}

} // namespace template_gallery_test
