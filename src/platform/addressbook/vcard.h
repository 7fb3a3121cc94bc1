// vCard files (RFC 6350, and the 2.1 and 3.0 forms phones still write) in
// and out of the address book, so that contacts can be brought in from
// elsewhere and taken out again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/record.h"
#include "core/error.h"

namespace pv {

// Sane sizes: an address book's file, and one contact's photo.
inline constexpr std::size_t kMaxVCardFileBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxVCardPhotoBytes = 2 * 1024 * 1024;

// The people of the text as new records that belong to no address book.
// Quoted-printable and Base64 values and CHARSET parameters are decoded;
// text that is not UTF-8 after that has its bad bytes replaced (U+FFFD).
// A card without its END line ends where the next one begins. Cards without
// any name, organization, number, address or picture are skipped, and so are
// cards with a NUL byte (no value holds one); a photo over
// kMaxVCardPhotoBytes is left out (logged).
std::vector<ABRecordRef> ABPersonCreatePeopleWithVCardRepresentation(std::string_view vCardData);

// vCard 4.0 text of the people (CRLF line ends, lines folded at 75 octets);
// a photo goes out as a data URL with its own type (JPEG, PNG...).
std::string ABPersonCreateVCardRepresentationWithPeople(const std::vector<ABRecordRef>& people);

// A card an import left out, by the line of the file its BEGIN:VCARD is on.
struct VCardRefusal {
    std::size_t line;
    std::string reason;
};

// Adds the people of the file to the address book and saves them in one go;
// the number of people added, or -1 with the error filled (a file that
// cannot be opened or read, is not a regular file, is over
// kMaxVCardFileBytes or holds no card at all; an address book that cannot be
// written). The cards left out, when
// asked for, go to refused.
long ABAddressBookImportVCardFile(const ABAddressBookRef& addressBook, const std::filesystem::path& file,
                                  Error* error, std::vector<VCardRefusal>* refused = nullptr);
// Writes every person of the address book to the file, as writeWholeFile
// does (a file replaced all or nothing, links written through, a FIFO, a
// device or the standard output written straight); the file is left as it
// was when the address book cannot be read whole. No NUL byte goes out. A
// failure says why ("The vCard file could not be written: it is a folder.").
bool ABAddressBookExportVCardFile(const ABAddressBookRef& addressBook, const std::filesystem::path& file,
                                  Error* error);

}  // namespace pv
