// The stack's log file: readable by the user only, credentials masked.
#include "voip/sip_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_home.h"

namespace pv {
namespace {

// Keeps only the permission bits (07777 drops the file-type bits); if stat fails the check fails
// and the zeroed struct makes this return 0.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

TEST(SipLogFile, IsTheUsersOnlyAndMasksCredentials) {
    test::TempHome home;
    const auto file = home.path() / "log.txt";
    // The second pass first leaves behind a file that others can read, so open must tighten the
    // mode of an existing file to 0600 and not only create new files that way.
    for (bool existedWide : {false, true}) {
        if (existedWide) {
            std::ofstream(file) << "old";
            std::filesystem::permissions(file, std::filesystem::perms(0644));
        }
        ASSERT_TRUE(sip_log::open(file));
        EXPECT_EQ(modeOf(file), 0600u) << existedWide;
        const std::string line = "Authorization: Digest username=\"1001\", RESPONSE = \"0a1b2c\"\n";
        sip_log::writer(5, line.data(), static_cast<int>(line.size()));
        sip_log::close();
        std::ostringstream text;
        text << std::ifstream(file).rdbuf();
        // The response value becomes *** even though its name is upper-case and has spaces around
        // '='; the username and the rest of the line stay as written.
        EXPECT_EQ(text.str(), "Authorization: Digest username=\"1001\", RESPONSE = \"***\"\n");
    }
}

}  // namespace
}  // namespace pv
