/*
 * Tests Paths. Folder locations derive from home, which a TempHome redirects for its scope;
 * otherwise home lies below HOME unless PARLAVOX_HOME is set. ensureDirectory creates missing
 * folders with owner-only permissions and refuses a path through a file. moveAllOrNone moves files
 * in order; when one move fails, it undoes the earlier moves last first and names any file that
 * cannot go back.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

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
    // With PARLAVOX_HOME set or HOME missing, the default cannot be checked, so the test skips
    // after the scoped part has run.
    if (std::getenv("PARLAVOX_HOME") || !user) GTEST_SKIP() << "home set from outside";
    EXPECT_EQ(Paths::home(), std::filesystem::path(user) / ".local/share/parlavox");
}

TEST(Paths, FoldersMadeForTheApplicationAreTheUsersAlone) {
    test::TempHome home;
    const auto mode = [](const std::filesystem::path& p) {
        // Masking with perms::all keeps only the nine rwx bits, so set-ID and sticky bits do not
        // affect the comparison.
        return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
    };
    const auto homeMode = mode(home.path());
    ASSERT_TRUE(Paths::ensureDirectory(Paths::caches() / "ImageCache"));
    ASSERT_TRUE(Paths::ensureDirectory(Paths::documents()));
    for (const auto& dir : {Paths::library(), Paths::caches(), Paths::caches() / "ImageCache", Paths::documents()})
        EXPECT_EQ(mode(dir), std::filesystem::perms::owner_all) << dir;
    // A folder that was there already is left as it is.
    EXPECT_EQ(mode(home.path()), homeMode);
    // A second call on a folder that already exists still reports success.
    EXPECT_TRUE(Paths::ensureDirectory(Paths::documents()));
    // A file in the way is no folder.
    std::ofstream(Paths::documents() / "file") << "x";
    // The path runs through a regular file, so nothing can be made below it.
    EXPECT_FALSE(Paths::ensureDirectory(Paths::documents() / "file" / "below"));
}

// A move of a set-aside that fails takes back the moves before it; one that
// cannot go back either is named, since it is left at its new name.
TEST(Paths, AMoveThatFailsPutsBackWhatMovedAndNamesWhatCannotGoBack) {
    // Calls of the move, counted from 1, that fail.
    static std::set<int> failing;
    static int calls;
    // The lambda captures nothing, so it counts calls and reads the failing set through the
    // statics.
    const Paths::MoveFunction move = [](const char* from, const char* to) {
        if (failing.count(++calls)) {
            // A failing call looks like a failed rename: it returns -1 with errno set.
            errno = EACCES;
            return -1;
        }
        return std::rename(from, to);
    };
    struct Case {
        const char* what;
        std::set<int> failing;
        std::vector<const char*> leftAtNewName;
    };
    // Three moves (two companions, then the file); undoing runs last first.
    const Case cases[] = {
        {"the file cannot move; both companions go back", {3}, {}},
        {"the file cannot move; the first companion cannot go back", {3, 5}, {"a"}},
        {"the second companion cannot move; the first goes back", {2}, {}},
    };
    // Trace for {3, 5}: call 3 fails on file, undo call 4 returns b, and call 5 fails to return a,
    // so a stays at a.new and is named.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const auto at = [&](const std::string& name) { return home.path() / name; };
        for (const char* name : {"a", "b", "file"}) std::ofstream(at(name)) << name;
        failing = c.failing;
        calls = 0;
        const auto why =
            Paths::moveAllOrNone({{at("a"), at("a.new")}, {at("b"), at("b.new")}, {at("file"), at("file.new")}}, move);
        ASSERT_TRUE(why);
        // The first failing call is always a forward move (calls 1 to 3), so it picks which file
        // the message starts with.
        const int failed = *c.failing.begin();
        const char* const names[] = {"a", "b", "file"};
        // rfind from position 0 only matches at the start, so this checks the message begins with
        // that text.
        EXPECT_EQ(why->rfind("cannot move " + at(names[failed - 1]).string() + " to ", 0), 0u) << *why;
        for (const char* name : names) {
            const bool left = std::find_if(c.leftAtNewName.begin(), c.leftAtNewName.end(), [&](const char* n) {
                                  return std::string(n) == name;
                              }) != c.leftAtNewName.end();
            // Each file holds its own name as content, so reading it under the expected name shows
            // where it ended up.
            EXPECT_EQ(test::fileBytes(at(left ? std::string(name) + ".new" : name)), name) << name;
            // A file is named as unable to go back exactly when it was left at its new name.
            EXPECT_EQ(why->find(at(std::string(name) + ".new").string() + " cannot go back to " + at(name).string()) !=
                          std::string::npos,
                      left)
                << *why;
        }
    }
}

}  // namespace
}  // namespace pv
