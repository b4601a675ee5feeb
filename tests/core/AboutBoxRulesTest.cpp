#include "ui/core/AboutBoxRules.h"

#include <gtest/gtest.h>

namespace tidora {
namespace {

TEST(AboutBox, CaptionAndVersionFromTheTitle) {
    EXPECT_EQ(InfoCaption("Tidora 1.2"), "Tidora 1.2 - Info");
    // The four characters from the seventh on: a space, then 1.2.
    EXPECT_EQ(VersionText("Tidora 1.2"), "Version  1.2");
    EXPECT_EQ(VersionText("Tidora 1.25 beta"), "Version  1.2");
    EXPECT_EQ(VersionText("Tidora"), "Version ");
}

}  // namespace
}  // namespace tidora
