// A file a user named, written whole, stays the file it was: owner, group,
// every mode bit, its other names and its extended attributes, whether it
// is replaced by a rename or written into itself; any name the folder takes
// can be written. One of the program's own is replaced or left as it was:
// its other names keep what they held, and it keeps what of its identity
// the writer may give.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/whole_file.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/write_block.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 23456;

struct stat statOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file << ": " << std::strerror(errno);
    return st;
}

void put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// What must be the same after the write as before it.
struct Identity {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    nlink_t links;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const fs::path& file) {
    const struct stat st = statOf(file);
    return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink};
}

std::ostream& operator<<(std::ostream& out, const Identity& i) {
    return out << "uid " << i.uid << " gid " << i.gid << " mode 0" << std::oct << i.mode << std::dec << " links "
               << i.links;
}

struct KeptCase {
    const char* what;
    bool needsRoot;
    // Makes the file at its path (and any other name it has, in others);
    // what it answers lives through the write.
    std::function<std::shared_ptr<void>(const fs::path& file, std::vector<fs::path>& others)> make;
};

// Every name of the file shows the new content, and the file keeps owner,
// group, mode bits and links, leaving nothing else in its folder.
void expectKept(const KeptCase& c) {
    SCOPED_TRACE(c.what);
    test::TempHome home;
    const fs::path file = home.path() / "contacts.vcf";
    std::vector<fs::path> others;
    put(file, std::string(300, 'o'));
    const std::shared_ptr<void> held = c.make(file, others);
    const Identity before = identityOf(file);
    const std::set<std::string> names = test::namesIn(home.path());

    std::string failure;
    ASSERT_TRUE(writeWholeFile(file, "new cards", &failure)) << failure;

    EXPECT_EQ(identityOf(file), before);
    EXPECT_EQ(test::fileBytes(file), "new cards");
    for (const fs::path& other : others) {
        EXPECT_EQ(test::fileBytes(other), "new cards") << other;
        EXPECT_TRUE(fs::equivalent(other, file)) << other;
    }
    EXPECT_EQ(test::namesIn(home.path()), names);
}

TEST(WholeFile, AFileWrittenKeepsItsModeBitsAndItsOtherNames) {
    const KeptCase cases[] = {
        {"its own mode", false,
         [](const fs::path& f, auto&) {
             fs::permissions(f, fs::perms(0604));
             return nullptr;
         }},
        {"set-user-ID, set-group-ID and sticky bits", false,
         [](const fs::path& f, auto&) {
             EXPECT_EQ(::chmod(f.c_str(), 07755), 0) << std::strerror(errno);
             return nullptr;
         }},
        {"a second hard link, in another folder", false,
         [](const fs::path& f, std::vector<fs::path>& others) {
             fs::create_directory(f.parent_path() / "elsewhere");
             others.push_back(f.parent_path() / "elsewhere" / "backup.vcf");
             fs::create_hard_link(f, others.back());
             return nullptr;
         }},
        {"a folder that takes no new file", false,
         [](const fs::path& f, auto&) -> std::shared_ptr<void> {
             auto block = std::make_shared<test::WriteBlock>(f.parent_path());
             EXPECT_TRUE(block->holds());
             return block;
         }},
    };
    for (const KeptCase& c : cases) expectKept(c);
}

TEST(WholeFile, AFileOfAnotherOwnerKeepsOwnerGroupAndLinksWhenRootWritesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    const KeptCase cases[] = {
        {"another owner and group, set-user-ID", true,
         [](const fs::path& f, auto&) {
             EXPECT_EQ(::chown(f.c_str(), kOtherUser, kOtherGroup), 0) << std::strerror(errno);
             EXPECT_EQ(::chmod(f.c_str(), 04755), 0);
             return nullptr;
         }},
        {"the writer's own, in another group, set-group-ID", true,
         [](const fs::path& f, auto&) {
             EXPECT_EQ(::chown(f.c_str(), ::geteuid(), kOtherGroup), 0) << std::strerror(errno);
             EXPECT_EQ(::chmod(f.c_str(), 02775), 0);
             return nullptr;
         }},
        {"another owner, set-user-ID and a second hard link", true,
         [](const fs::path& f, std::vector<fs::path>& others) {
             EXPECT_EQ(::chown(f.c_str(), kOtherUser, kOtherGroup), 0) << std::strerror(errno);
             EXPECT_EQ(::chmod(f.c_str(), 04755), 0);
             others.push_back(f.parent_path() / "second name.vcf");
             fs::create_hard_link(f, others.back());
             return nullptr;
         }},
    };
    for (const KeptCase& c : cases) expectKept(c);
}

// A user attribute and an access ACL (naming another user) stay, as ">"
// keeps them.
TEST(WholeFile, AFileWrittenKeepsItsExtendedAttributesAndAcl) {
    test::TempHome home;
    const fs::path file = home.path() / "contacts.vcf";
    put(file, "old cards");
    if (::setxattr(file.c_str(), "user.origin", "phone", 5, 0) != 0)
        GTEST_SKIP() << "the file system of " << home.path() << " takes no user attributes: " << std::strerror(errno);
    // user::rw-, user:12345:r--, group::r--, mask::r--, other::r--
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, kOtherUser}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << home.path() << " takes no ACL: " << std::strerror(errno);
    const Identity before = identityOf(file);

    std::string failure;
    ASSERT_TRUE(writeWholeFile(file, "new cards", &failure)) << failure;

    EXPECT_EQ(test::fileBytes(file), "new cards");
    EXPECT_EQ(identityOf(file), before);
    char value[256];
    const ssize_t n = ::getxattr(file.c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::strerror(errno), "phone");
    const ssize_t a = ::getxattr(file.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(a > 0 ? std::string(value, static_cast<std::size_t>(a)) : std::strerror(errno), acl);
}

// A name as long as the folder takes, new or replaced, with nothing left
// beside it.
TEST(WholeFile, ANameOfAnyValidLengthIsWritten) {
    test::TempHome home;
    const std::string longest(NAME_MAX - 4, 'n');
    for (const std::string& name : {longest + ".vcf", std::string(250, 'x')}) {
        SCOPED_TRACE(name.size());
        const fs::path file = home.path() / name;
        std::string failure;
        ASSERT_TRUE(writeWholeFile(file, "first", &failure)) << failure;
        ASSERT_TRUE(writeWholeFile(file, "second", &failure)) << failure;
        EXPECT_EQ(test::fileBytes(file), "second");
        EXPECT_EQ(test::namesIn(home.path()), std::set<std::string>{name});
        fs::remove(file);
    }
}

// A write cut short: a file replaced by a rename stays as it was; one
// written into itself holds the new bytes up to there, then the rest of
// its old ones, and the failure says so.
TEST(WholeFile, AWriteCutShortSaysWhatTheFileNowHolds) {
    const std::string old(300, 'o'), now(400, 'n');
    struct Case {
        const char* what;
        bool secondName;
        std::string holds;
        std::string failure;
    };
    const std::string tooLarge = std::strerror(EFBIG);
    const Case cases[] = {
        {"replaced", false, old, "could not be written whole (the write stopped after 200 of 400 bytes: " + tooLarge + ")"},
        {"written into itself", true, now.substr(0, 200) + old.substr(200),
         "the write stopped after 200 of 400 bytes: " + tooLarge +
             " (written into the file itself, which now holds what was written, then the rest of what it held)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const fs::path file = home.path() / "contacts.vcf";
        put(file, old);
        if (c.secondName) fs::create_hard_link(file, home.path() / "second.vcf");
        const std::set<std::string> names = test::namesIn(home.path());
        std::string failure;
        bool written = false;
        {
            const test::FileSizeLimit limit(200);
            written = writeWholeFile(file, now, &failure);
        }
        EXPECT_FALSE(written);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(test::fileBytes(file), c.holds);
        EXPECT_EQ(test::namesIn(home.path()), names);
    }
}

// One of the program's own files (a settings file a backup has hard-linked)
// is replaced whole or not at all: the backup's name keeps what it held,
// and a write cut short or a folder that takes no new file changes neither
// name, leaves nothing beside them and says why.
TEST(WholeFile, AProgramsOwnFileIsReplacedWholeOrLeftAsItWas) {
    const std::string old(300, 'o'), now(400, 'n');
    struct Case {
        const char* what;
        // What lives through the write, given the file.
        std::function<std::shared_ptr<void>(const fs::path&)> hold;
        bool written;
        std::string failure;  // a part of it
    };
    const Case cases[] = {
        {"a second hard link", [](const fs::path&) { return nullptr; }, true, ""},
        {"a write cut short", [](const fs::path&) { return std::make_shared<test::FileSizeLimit>(200); }, false,
         "could not be written whole (the write stopped after 200 of 400 bytes: " + std::string(std::strerror(EFBIG)) +
             ")"},
        {"a folder that takes no new file",
         [](const fs::path& f) -> std::shared_ptr<void> {
             auto block = std::make_shared<test::WriteBlock>(f.parent_path());
             EXPECT_TRUE(block->holds());
             return block;
         },
         false, "no temporary file can be made in the folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        fs::create_directory(home.path() / "Preferences");
        const fs::path file = home.path() / "Preferences" / "settings.json";
        const fs::path backup = home.path() / "backup.json";
        put(file, old);
        fs::permissions(file, fs::perms(0640));
        fs::create_hard_link(file, backup);
        const std::set<std::string> names = test::namesIn(file.parent_path());

        std::string failure;
        bool written = false;
        {
            const std::shared_ptr<void> held = c.hold(file);
            written = writeOwnFile(file, now, &failure);
        }

        EXPECT_EQ(written, c.written) << failure;
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_EQ(test::fileBytes(file), c.written ? now : old);
        EXPECT_EQ(test::fileBytes(backup), old);
        EXPECT_EQ(fs::equivalent(file, backup), !c.written);
        EXPECT_EQ(identityOf(file).mode, 0640u);
        EXPECT_EQ(test::namesIn(file.parent_path()), names);
    }
}

struct Written {
    bool written = false;
    std::string said;  // the failure, or what the log said
};

// writeOwnFile as the user writer, in the groups given (root: this process).
Written writeOwnFileAs(uid_t writer, const std::vector<gid_t>& groups, const fs::path& file, const std::string& bytes) {
    const auto write = [&] {
        Written w;
        const test::LogCapture log;
        std::string failure;
        w.written = writeOwnFile(file, bytes, &failure);
        w.said = failure;
        for (const std::string& line : log.lines()) w.said += line;
        return w;
    };
    if (writer == ::geteuid()) return write();
    int out[2];
    if (::pipe(out) != 0) return {false, std::strerror(errno)};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string report = "cannot become the writer: ";
        if (::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(writer, writer, writer) == 0 &&
            ::setresuid(writer, writer, writer) == 0) {
            const Written w = write();
            report = (w.written ? "1" : "0") + w.said;
        } else {
            report += std::strerror(errno);
        }
        const ssize_t ignored = ::write(out[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.empty() || (report[0] != '0' && report[0] != '1')) return {false, report};
    return {report[0] == '1', report.substr(1)};
}

// The new file takes the owner, group and mode bits where the writer may
// give them: root gives them all; a user in the file's group keeps group
// and mode, becomes the owner, and the log says what could not be kept.
// Either way the backup's name keeps what it held.
TEST(WholeFile, AProgramsOwnFileKeepsWhatOfItsIdentityTheWriterMayGive) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    constexpr uid_t kThirdUser = 34567;
    struct Case {
        const char* what;
        uid_t writer;
        Identity file;  // before, and as it is to stay where the writer may give it
        Identity after;
        const char* logged;  // nullptr: nothing
    };
    const Case cases[] = {
        {"root", 0, {kOtherUser, kOtherGroup, 0664, 2}, {kOtherUser, kOtherGroup, 0664, 1}, nullptr},
        {"a user in the file's group", kOtherUser, {kThirdUser, kOtherGroup, 02664, 2},
         {kOtherUser, kOtherGroup, 02664, 1}, "was replaced by a file of this user's without its owner ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        fs::permissions(home.path(), fs::perms(0755));
        const fs::path folder = home.path() / "Preferences";
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0) << std::strerror(errno);
        const fs::path file = folder / "settings.json", backup = home.path() / "backup.json";
        put(file, "old settings");
        ASSERT_EQ(::chown(file.c_str(), c.file.uid, c.file.gid), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(file.c_str(), c.file.mode), 0) << std::strerror(errno);
        fs::create_hard_link(file, backup);
        ASSERT_EQ(identityOf(file), c.file);

        const Written w = writeOwnFileAs(c.writer, {kOtherGroup}, file, "new settings");

        EXPECT_TRUE(w.written) << w.said;
        EXPECT_EQ(identityOf(file), c.after);
        EXPECT_EQ(test::fileBytes(file), "new settings");
        EXPECT_EQ(test::fileBytes(backup), "old settings");
        if (c.logged) {
            EXPECT_NE(w.said.find(c.logged), std::string::npos) << w.said;
        } else {
            EXPECT_EQ(w.said, "");
        }
    }
}

}  // namespace
}  // namespace pv
