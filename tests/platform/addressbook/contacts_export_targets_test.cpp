// Where an export goes: a file replaced whole, links written through, FIFOs,
// terminals and the standard output written straight, and every target that
// cannot be written named with its cause.
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "core/crypto.h"
#include "peers/support/child_process.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/contacts_file_command.h"
#include "platform/addressbook/vcard.h"
#include "support/temp_home.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::optional<int> status;
    std::string out, err;
};

Outcome exportTo(const fs::path& file) {
    const char* argv[] = {"parlavox", "--export-contacts", file.c_str()};
    std::ostringstream out, err;
    Outcome r;
    r.status = runContactsFileCommand(3, argv, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Two people in the home's address book, one with a photo of the given size;
// the text their export writes.
std::string addPeople(std::size_t photoBytes = 0) {
    auto book = ABAddressBookCreate(nullptr);
    for (const char* name : {"张", "Zoë"}) {
        auto person = ABPersonCreate();
        EXPECT_TRUE(ABRecordSetValue(person, kABPersonFirstNameProperty, Value(name), nullptr));
        EXPECT_TRUE(ABAddressBookAddRecord(book, person, nullptr));
        if (photoBytes) {
            const auto photo = crypto::randomBytes(photoBytes);
            EXPECT_TRUE(ABPersonSetImageData(person, Data(photo.begin(), photo.end()), nullptr));
            photoBytes = 0;
        }
    }
    EXPECT_TRUE(ABAddressBookSave(book, nullptr));
    return ABPersonCreateVCardRepresentationWithPeople(ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr)));
}

// Reads what arrives at a reading end (a FIFO's, a terminal's master) on a
// thread of its own, until the writer closes it or finish() is called (then
// what is already there is read first), or, with a limit, until that many
// bytes came: then it closes, as a reader that stops early.
class Reader {
public:
    // A FIFO, opened at once: a writer then finds its reader there.
    static std::unique_ptr<Reader> ofFifo(const fs::path& fifo, std::size_t limit = std::string::npos) {
        return std::make_unique<Reader>(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), limit);
    }

    // Takes the descriptor over.
    Reader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
        EXPECT_EQ(::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK), 0);
        thread_ = std::thread([this] { run(); });
    }
    ~Reader() { finish(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Everything that came, once the writer is done.
    std::string finish() {
        if (thread_.joinable()) {
            EXPECT_EQ(::write(stop_[1], "x", 1), 1);
            thread_.join();
            ::close(stop_[0]);
            ::close(stop_[1]);
        }
        return bytes_;
    }

private:
    enum class Got { more, nothingYet, end };
    Got readSome() {
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, limit_ - bytes_.size()));
        if (n > 0) {
            bytes_.append(buffer, static_cast<std::size_t>(n));
            return bytes_.size() < limit_ ? Got::more : Got::end;
        }
        if (n < 0 && errno == EINTR) return Got::more;
        if (n < 0 && errno == EAGAIN) return Got::nothingYet;
        return Got::end;
    }

    void run() {
        for (;;) {
            pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 && errno != EINTR) break;
            if (ready[0].revents && readSome() == Got::end) break;
            if (ready[1].revents) {
                while (readSome() == Got::more) {
                }
                break;
            }
        }
        ::close(fd_);
    }

    int fd_;
    std::size_t limit_;
    int stop_[2] = {-1, -1};
    std::string bytes_;
    std::thread thread_;
};

// A pseudo-terminal of the test's own, raw (no line-end changes), its
// terminal end held open for as long as it lives.
struct Terminal {
    int master = -1, terminal = -1;
    std::string name;
    Terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char buffer[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, buffer, sizeof buffer) != 0)
            return;
        name = buffer;
        terminal = ::open(buffer, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (terminal >= 0 && ::tcgetattr(terminal, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(terminal, TCSANOW, &raw);
        }
    }
    ~Terminal() {
        if (terminal >= 0) ::close(terminal);
    }
};

// A file or folder nobody may write while this lives: its mode keeps a
// user out, the immutable flag root too.
class Unwritable {
public:
    explicit Unwritable(fs::path path) : path_(std::move(path)) {
        const bool folder = fs::is_directory(path_);
        EXPECT_EQ(::chmod(path_.c_str(), folder ? 0555 : 0444), 0);
        if (::geteuid() == 0) EXPECT_TRUE(setImmutable(true)) << "root needs the immutable flag: " << std::strerror(errno);
        restore_ = folder ? 0755 : 0644;
    }
    ~Unwritable() {
        if (::geteuid() == 0) setImmutable(false);
        ::chmod(path_.c_str(), restore_);
    }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;

    // Why a write there fails, as the system says it.
    static std::string cause() { return std::strerror(::geteuid() == 0 ? EPERM : EACCES); }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) ::close(fd);
        return done;
    }

    fs::path path_;
    mode_t restore_ = 0755;
};

void link(const fs::path& at, const fs::path& text) { fs::create_symlink(text, at); }

// What a target is made of before the export, and how to see where the
// export landed afterwards.
struct Landing {
    fs::path name;                                   // what the export is given
    std::function<std::string()> received;           // what reached its place
    std::vector<std::pair<fs::path, fs::path>> links;  // each link and its text, unchanged after
    std::shared_ptr<void> held;                      // what must live through the export
};

Landing file(const fs::path& name, const fs::path& holder, std::vector<std::pair<fs::path, fs::path>> links = {}) {
    for (const auto& [at, text] : links) link(at, text);
    return {name, [holder] { return test::fileBytes(holder); }, std::move(links), nullptr};
}

struct TargetCase {
    const char* what;
    std::function<Landing(const fs::path& dir)> make;
};

// Each export lands where it was sent, leaving links, FIFOs and terminals
// in place and no temporary file behind.
TEST(ContactsExportTargets, TheExportLandsInWhatThePathNamesAndReplacesNoLinkFifoOrTerminal) {
    test::TempHome home;
    const std::string expected = addPeople();
    const TargetCase cases[] = {
        {"a new file", [](const fs::path& d) { return file(d / "contacts.vcf", d / "contacts.vcf"); }},
        {"a file of its own mode, replaced and keeping it",
         [](const fs::path& d) {
             std::ofstream(d / "contacts.vcf") << "an earlier export";
             EXPECT_EQ(::chmod((d / "contacts.vcf").c_str(), 0604), 0);
             Landing l = file(d / "contacts.vcf", d / "contacts.vcf");
             l.received = [f = d / "contacts.vcf"] {
                 EXPECT_EQ(fs::status(f).permissions(), fs::perms(0604));
                 return test::fileBytes(f);
             };
             return l;
         }},
        {"a relative link",
         [](const fs::path& d) {
             fs::create_directory(d / "cards");
             std::ofstream(d / "cards" / "real.vcf") << "an earlier export";
             return file(d / "link.vcf", d / "cards" / "real.vcf", {{d / "link.vcf", "cards/real.vcf"}});
         }},
        {"an absolute link",
         [](const fs::path& d) {
             std::ofstream(d / "real.vcf") << "an earlier export";
             return file(d / "link.vcf", d / "real.vcf", {{d / "link.vcf", d / "real.vcf"}});
         }},
        {"a chain of links, each read from its own folder",
         [](const fs::path& d) {
             for (const char* sub : {"a", "b", "c"}) fs::create_directory(d / sub);
             std::ofstream(d / "c" / "real.vcf") << "an earlier export";
             return file(d / "a" / "first.vcf", d / "c" / "real.vcf",
                         {{d / "a" / "first.vcf", "../b/second.vcf"}, {d / "b" / "second.vcf", d / "c" / "real.vcf"}});
         }},
        {"a link to nothing yet, which makes the file it names",
         [](const fs::path& d) { return file(d / "link.vcf", d / "made.vcf", {{d / "link.vcf", "made.vcf"}}); }},
        {"a name whose old temporary name is taken by a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "contacts.vcf.tmp");
             Landing l = file(d / "contacts.vcf", d / "contacts.vcf");
             l.received = [d] {
                 EXPECT_TRUE(fs::is_directory(d / "contacts.vcf.tmp"));
                 return test::fileBytes(d / "contacts.vcf");
             };
             return l;
         }},
        {"a FIFO with a reader",
         [](const fs::path& d) {
             EXPECT_EQ(::mkfifo((d / "fifo.vcf").c_str(), 0600), 0);
             std::shared_ptr<Reader> reader = Reader::ofFifo(d / "fifo.vcf");
             return Landing{d / "fifo.vcf",
                            [reader, d] {
                                EXPECT_TRUE(fs::is_fifo(d / "fifo.vcf"));
                                return reader->finish();
                            },
                            {},
                            reader};
         }},
        {"a link to a FIFO with a reader",
         [](const fs::path& d) {
             EXPECT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
             link(d / "link.vcf", "fifo");
             std::shared_ptr<Reader> reader = Reader::ofFifo(d / "fifo");
             return Landing{d / "link.vcf", [reader] { return reader->finish(); }, {{d / "link.vcf", "fifo"}}, reader};
         }},
        {"a link to a terminal",
         [](const fs::path& d) {
             auto terminal = std::make_shared<Terminal>();
             EXPECT_FALSE(terminal->name.empty()) << std::strerror(errno);
             link(d / "terminal.vcf", terminal->name);
             std::shared_ptr<Reader> reader = std::make_shared<Reader>(terminal->master, std::string::npos);
             return Landing{d / "terminal.vcf",
                            [reader, terminal] { return reader->finish(); },
                            {{d / "terminal.vcf", terminal->name}},
                            reader};
         }},
    };
    int n = 0;
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = home.path() / ("target" + std::to_string(++n));
        fs::create_directory(dir);
        const Landing landing = c.make(dir);
        const Outcome r = exportTo(landing.name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, landing.name.string() + ": 2 cards exported\n");
        EXPECT_EQ(landing.received(), expected);
        for (const auto& [at, text] : landing.links) {
            std::error_code notALink;
            EXPECT_EQ(fs::read_symlink(at, notALink), text) << at << ": " << notALink.message();
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            EXPECT_TRUE(entry.path().extension() != ".tmp" || entry.is_directory()) << entry.path();
    }
}

// A target that cannot be written is named with the cause, and what was
// there stays as it was.
TEST(ContactsExportTargets, ATargetThatCannotBeWrittenIsNamedWithItsCause) {
    test::TempHome home;
    addPeople();
    const fs::path d = home.path();
    fs::create_directory(d / "folder.vcf");
    link(d / "nowhere.vcf", "gone/contacts.vcf");
    fs::create_directory(d / "locked");
    std::ofstream(d / "locked.vcf") << "an earlier export";
    std::ofstream(d / "real.vcf") << "an earlier export";
    link(d / "to locked.vcf", "real.vcf");
    struct Case {
        fs::path name;
        std::string cause;
    };
    const Case cases[] = {
        {d / "folder.vcf", "it is a folder"},
        {d / "no such folder" / "contacts.vcf", "the folder " + (d / "no such folder").string() + " does not exist"},
        {d / "nowhere.vcf", "the folder " + (d / "gone").string() + " does not exist"},
        {d / "locked" / "contacts.vcf",
         "no temporary file can be made in the folder " + (d / "locked").string() + ": " + Unwritable::cause()},
        {d / "locked.vcf", "it may not be written: " + Unwritable::cause()},
        {d / "to locked.vcf", (d / "real.vcf").string() + " may not be written: " + Unwritable::cause()},
    };
    const Unwritable lockedFolder(d / "locked");
    const Unwritable lockedFile(d / "locked.vcf");
    const Unwritable lockedTarget(d / "real.vcf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = exportTo(c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.name.string() + ": The vCard file could not be written: " + c.cause + ".\n");
    }
    EXPECT_TRUE(fs::is_directory(d / "folder.vcf"));
    EXPECT_TRUE(fs::is_symlink(d / "nowhere.vcf"));
    EXPECT_TRUE(fs::is_empty(d / "locked"));
    EXPECT_EQ(test::fileBytes(d / "locked.vcf"), "an earlier export");
    EXPECT_EQ(test::fileBytes(d / "real.vcf"), "an earlier export");
}

// A FIFO whose reader goes away early: the export says how far it got
// rather than ending the program.
TEST(ContactsExportTargets, AFifoWhoseReaderStopsEarlyIsReported) {
    test::TempHome home;
    const std::string expected = addPeople(1024 * 1024);  // far more than a pipe holds
    const fs::path fifo = home.path() / "fifo.vcf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reader = Reader::ofFifo(fifo, 10);
    const Outcome r = exportTo(fifo);
    EXPECT_EQ(reader->finish(), expected.substr(0, 10));
    EXPECT_EQ(r.status, 1);
    const std::string start = fifo.string() + ": The vCard file could not be written: the write stopped after ";
    const std::string end = " of " + std::to_string(expected.size()) + " bytes: " + std::strerror(EPIPE) + ".\n";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(end)) << r.err;
}

// The program itself, its standard output named through a link of the
// test's own (as /dev/stdout names it): the export goes out there, after
// what that output already held, and the line saying so goes to the error
// output; the link stays.
TEST(ContactsExportTargets, TheStandardOutputIsWrittenAtItsPlaceAndTheCountGoesToTheErrorOutput) {
    test::TempHome home;
    const std::string expected = addPeople();
    const fs::path stdoutLink = home.path() / "stdout.vcf";
    link(stdoutLink, "/proc/self/fd/1");

    // Output to a file: the export follows what the file held.
    const fs::path output = home.path() / "program.out";
    std::ofstream(output) << "held before\n";
    test::ChildProcess toFile({.arguments = {PV_PARLAVOX_PROGRAM, "--export-contacts", stdoutLink.string()},
                               .output = output,
                               .environment = {{"PARLAVOX_HOME", home.path().string()}}});
    ASSERT_TRUE(toFile.running());
    EXPECT_EQ(toFile.wait(std::chrono::minutes(2)), 0);
    const std::string printed = test::fileBytes(output);
    const std::string exported = "held before\n" + expected;
    EXPECT_EQ(printed.substr(0, exported.size()), exported);
    EXPECT_NE(printed.find(stdoutLink.string() + ": 2 cards exported\n", exported.size()), std::string::npos) << printed;

    // Output to a pipe: the export alone comes through it.
    const fs::path errors = home.path() / "program.err";
    test::ChildProcess toPipe({.arguments = {PV_PARLAVOX_PROGRAM, "--export-contacts", stdoutLink.string()},
                               .output = errors,
                               .environment = {{"PARLAVOX_HOME", home.path().string()}},
                               .interactive = true});
    ASSERT_TRUE(toPipe.running());
    std::string piped;
    while (const auto line = toPipe.readLine(std::chrono::minutes(1))) piped += *line + "\n";
    EXPECT_EQ(toPipe.wait(std::chrono::minutes(2)), 0);
    std::string expectedLines = expected;
    std::erase(expectedLines, '\r');
    std::erase(piped, '\r');
    EXPECT_EQ(piped, expectedLines);
    EXPECT_NE(test::fileBytes(errors).find(stdoutLink.string() + ": 2 cards exported\n"), std::string::npos);

    std::error_code notALink;
    EXPECT_EQ(fs::read_symlink(stdoutLink, notALink), "/proc/self/fd/1") << notALink.message();
}

}  // namespace
}  // namespace pv
