#include "platform/addressbook/contacts_file_command.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/addressbook/address_book.h"
#include "platform/addressbook/vcard.h"

namespace pv {

namespace {

int importContacts(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
    Error error;
    const ABAddressBookRef book = ABAddressBookCreate(&error);
    std::vector<VCardRefusal> refused;
    const long added = book ? ABAddressBookImportVCardFile(book, file, &error, &refused) : -1;
    if (added < 0) {
        err << file.string() << ": " << error.localizedDescription() << "\n";
        return 1;
    }
    for (const auto& r : refused) err << file.string() << ":" << r.line << ": card left out: " << r.reason << "\n";
    out << file.string() << ": " << added << (added == 1 ? " card" : " cards") << " imported";
    if (!refused.empty()) out << ", " << refused.size() << " left out";
    out << "\n";
    return 0;
}

int exportContacts(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
    Error error;
    const ABAddressBookRef book = ABAddressBookCreate(&error);
    if (!book || !ABAddressBookExportVCardFile(book, file, &error)) {
        err << file.string() << ": " << error.localizedDescription() << "\n";
        return 1;
    }
    const long count = ABAddressBookGetPersonCount(book);
    out << file.string() << ": " << count << (count == 1 ? " card" : " cards") << " exported\n";
    return 0;
}

}  // namespace

std::optional<int> runContactsFileCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option != "--import-contacts" && option != "--export-contacts") continue;
        if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
            err << "parlavox: " << option << " needs the vCard file's name\n";
            return 2;
        }
        const std::filesystem::path file = argv[i + 1];
        return option == "--import-contacts" ? importContacts(file, out, err) : exportContacts(file, out, err);
    }
    return std::nullopt;
}

}  // namespace pv
