#include "core/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_home.h"

namespace pv {
namespace {

TEST(Paths, FoldersFollowTheHomeSetting) {
    {
        test::TempHome home;
        EXPECT_EQ(Paths::home(), home.path());
        EXPECT_EQ(Paths::documents(), home.path() / "Documents");
        EXPECT_EQ(Paths::caches(), home.path() / "Library/Caches");
        EXPECT_TRUE(Paths::ensureDirectory(Paths::caches() / "ImageCache"));
        EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Library/Caches/ImageCache"));
    }
    const char* user = std::getenv("HOME");
    if (std::getenv("PARLAVOX_HOME") || !user) GTEST_SKIP() << "home set from outside";
    EXPECT_EQ(Paths::home(), std::filesystem::path(user) / ".local/share/parlavox");
}

}  // namespace
}  // namespace pv
