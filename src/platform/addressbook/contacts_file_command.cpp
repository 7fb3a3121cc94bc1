/*
 * Looks through the command-line arguments for the import or the export option, keeps the log file
 * open while the command runs, and runs one routine on the address book. Every line of outcome
 * passes through a Report, which writes it both to a terminal stream and to the log. Report sends
 * the final done line to the standard output, or to the error output when the export itself goes
 * to the standard output. An import reports each refused card with its line number. An export
 * stops without writing when the book was found damaged and kept aside.
 */
#include "platform/addressbook/contacts_file_command.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/whole_file.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/vcard.h"

namespace pv {

namespace {

// What the command says goes to the terminal and, once, to the log.
class Report {
public:
    Report(const std::filesystem::path& file, std::ostream& out, std::ostream& err)
        : file_(file.string()), out_(out), err_(err) {}

    // This produces a line such as "contacts.vcf: 3 cards imported" on the stream chosen for done
    // lines.
    void done(const std::string& what) { say(*done_, log::Level::Info, file_ + ": " + what); }
    // What was written went to the standard output: the line saying so goes
    // to the error output, so as not to join it.
    void doneOnErrorOutput() { done_ = &err_; }
    // The card's line number comes between the file name and the reason, as in "contacts.vcf:12:
    // card left out: …".
    void leftOut(std::size_t line, const std::string& why) {
        say(err_, log::Level::Warning, file_ + ":" + std::to_string(line) + ": card left out: " + why);
    }
    // It returns 1 so that callers can hand the result straight back as the exit status.
    int failed(const std::string& why) {
        say(err_, log::Level::Error, file_ + ": " + why);
        return 1;
    }

private:
    // Every Report line goes both to the given stream and to the log at the given level.
    static void say(std::ostream& to, log::Level level, const std::string& line) {
        to << line << "\n";
        log::writeUnechoed(level, line);
    }

    std::string file_;
    std::ostream& out_;
    std::ostream& err_;
    // This starts at out_ and becomes err_ only through doneOnErrorOutput.
    std::ostream* done_ = &out_;
};

// cards(1) gives "1 card", and cards(0) or cards(2) gives the plural.
std::string cards(long n) { return std::to_string(n) + (n == 1 ? " card" : " cards"); }

int importContacts(const std::filesystem::path& file, Report& report) {
    Error error;
    const ABAddressBookRef book = ABAddressBookCreate(&error);
    std::vector<VCardRefusal> refused;
    // -1 stands in for a book that could not be created, so that one check below covers both that
    // failure and a failed import.
    const long added = book ? ABAddressBookImportVCardFile(book, file, &error, &refused) : -1;
    if (added < 0) return report.failed(error.localizedDescription());
    for (const auto& r : refused) report.leftOut(r.line, r.reason);
    // For example, 5 added and 2 refused gives "5 cards imported, 2 left out".
    report.done(cards(added) + " imported" + (refused.empty() ? "" : ", " + std::to_string(refused.size()) + " left out"));
    return 0;
}

int exportContacts(const std::filesystem::path& file, Report& report) {
    Error error;
    const ABAddressBookRef book = ABAddressBookCreate(&error);
    if (!book) return report.failed(error.localizedDescription());
    // The contacts are in the damaged book kept aside, not in the new one:
    // an empty file written now would say there were none.
    if (const auto& aside = book->damagedFileKeptAside())
        return report.failed("nothing exported: the address book was damaged and is kept as " + aside->string());
    // This must run before the export, so that the done line does not get mixed into the vCard
    // output.
    if (isStandardOutput(file)) report.doneOnErrorOutput();
    if (!ABAddressBookExportVCardFile(book, file, &error)) return report.failed(error.localizedDescription());
    // The count is the book's person count, read after the export.
    report.done(cards(ABAddressBookGetPersonCount(book)) + " exported");
    return 0;
}

// The program's log, for as long as the command runs.
class LogFileScope {
public:
    // An empty path means no log file, and open_ remembers whether the destructor has anything to
    // undo.
    explicit LogFileScope(const std::filesystem::path& file) : open_(!file.empty()) {
        if (open_ && !log::openFile(file)) log::writef(log::Level::Warning, "cannot write the log to %s", file.c_str());
    }
    ~LogFileScope() {
        if (open_) log::openFile({});
    }
    LogFileScope(const LogFileScope&) = delete;
    LogFileScope& operator=(const LogFileScope&) = delete;

private:
    bool open_;
};

}  // namespace

std::optional<int> runContactsFileCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                          const std::filesystem::path& logFile) {
    // The arguments are scanned from argv[1] on, other arguments are skipped, and the first import
    // or export option found is the only one run.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option != "--import-contacts" && option != "--export-contacts") continue;
        // A missing or empty file name answers 2 before the log is opened or the book touched.
        if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
            err << "parlavox: " << option << " needs the vCard file's name\n";
            return 2;
        }
        // This is declared before Report and the routine, so the log stays open until the command
        // has returned.
        const LogFileScope logging(logFile);
        const std::filesystem::path file = argv[i + 1];
        Report report(file, out, err);
        return option == "--import-contacts" ? importContacts(file, report) : exportContacts(file, report);
    }
    // Neither option was present, so the caller goes on as if there were no command.
    return std::nullopt;
}

}  // namespace pv
