// The program's log file under the home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/log.h"
#include "support/temp_home.h"

namespace pv {
namespace {

std::string read(const std::filesystem::path& f) {
    std::ifstream in(f);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogFile, KeepsTheLogPrivateAndStartsAfreshWhenItGrewTooLarge) {
    test::TempHome home;
    const auto file = home.path() / "Library" / "Logs" / "parlavox.log";
    ASSERT_TRUE(log::openFile(file));
    log::write(log::Level::Error, "first line");
    log::write(log::Level::Trace, "below the threshold");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(read(file).find(" E first line\n"), std::string::npos) << read(file);
    EXPECT_EQ(read(file).find("below the threshold"), std::string::npos);

    // Opened again: appended to.
    ASSERT_TRUE(log::openFile(file));
    log::write(log::Level::Error, "second line");
    EXPECT_NE(read(file).find("first line"), std::string::npos);

    std::ofstream(file, std::ios::app) << std::string(log::kMaxFileSize, 'x');
    ASSERT_TRUE(log::openFile(file));
    log::write(log::Level::Error, "after the move");
    EXPECT_EQ(read(file).find("first line"), std::string::npos);
    EXPECT_NE(read(file).find("after the move"), std::string::npos);
    EXPECT_NE(read(file.string() + ".1").find("second line"), std::string::npos);
    ASSERT_TRUE(log::openFile({}));
}

// A log left open to others by an older version is narrowed when it is
// opened, and says so, as every file narrowed at start does.
TEST(LogFile, ALogOpenToOthersIsNarrowedAndTheLogSaysSo) {
    test::TempHome home;
    const auto file = home.path() / "Library" / "Logs" / "parlavox.log";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "an older line\n";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    ASSERT_TRUE(log::openFile(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(read(file).find(" I " + file.string() + " was open to others (0644); now 0600\n"), std::string::npos)
        << read(file);

    // Already the user's alone: nothing to say.
    ASSERT_TRUE(log::openFile(file));
    log::write(log::Level::Error, "opened again");
    const std::string text = read(file);
    EXPECT_EQ(text.find("was open to others"), text.rfind("was open to others")) << text;
    ASSERT_TRUE(log::openFile({}));
}

}  // namespace
}  // namespace pv
