#include "core/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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

TEST(Paths, FoldersMadeForTheApplicationAreTheUsersAlone) {
    test::TempHome home;
    const auto mode = [](const std::filesystem::path& p) {
        return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
    };
    const auto homeMode = mode(home.path());
    ASSERT_TRUE(Paths::ensureDirectory(Paths::caches() / "ImageCache"));
    ASSERT_TRUE(Paths::ensureDirectory(Paths::documents()));
    for (const auto& dir : {Paths::library(), Paths::caches(), Paths::caches() / "ImageCache", Paths::documents()})
        EXPECT_EQ(mode(dir), std::filesystem::perms::owner_all) << dir;
    // A folder that was there already is left as it is.
    EXPECT_EQ(mode(home.path()), homeMode);
    EXPECT_TRUE(Paths::ensureDirectory(Paths::documents()));
    // A file in the way is no folder.
    std::ofstream(Paths::documents() / "file") << "x";
    EXPECT_FALSE(Paths::ensureDirectory(Paths::documents() / "file" / "below"));
}

}  // namespace
}  // namespace pv
