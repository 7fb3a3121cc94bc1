/*
 * Tests vCard import and export of the address book: parsing cards from text or files into person
 * records, writing records back out, and the round trip through both. Most tests build people with
 * ABContact, turn them into card text with ABPersonCreateVCardRepresentationWithPeople, read that
 * text back with ABPersonCreatePeopleWithVCardRepresentation and compare property by property.
 * File tests go through ABAddressBookImportVCardFile, which returns the number of people added or
 * -1 with an error and can list the cards it refused by line; they run inside a test::TempHome so
 * imported people land in a store of their own. The checks cover character sets and encodings of
 * older and newer card versions, line folding, broken input, limits on file and photo size, and
 * photo types.
 */
#include "platform/addressbook/vcard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "addressbook/ab_contact.h"
#include "platform/addressbook/address_book.h"
#include "core/crypto.h"
#include "core/text.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace pv {
namespace {

// Fixture cards are read from the source tree, so the test does not depend on copies in the build
// directory.
std::filesystem::path fixture(const char* name) {
    return test::sourceDir() / "tests/addressbook/fixtures" / name;
}

TEST(VCardTest, ChineseContactsFromPhonesOfEveryVintageComeIn) {
    test::TempHome home;
    auto book = ABAddressBookCreate(nullptr);
    Error error;
    // The fixture holds four cards of different versions and encodings, and all four must be
    // added.
    ASSERT_EQ(ABAddressBookImportVCardFile(book, fixture("chinese_contacts.vcf"), &error), 4)
        << error.localizedDescription();

    // Reading through a second book handle shows the people were stored, not only held by the
    // first handle.
    const auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr));
    ASSERT_EQ(people.size(), 4u);
    std::vector<std::shared_ptr<ABContact>> c;
    // The indexes below assume people come back in the order of the cards in the file.
    for (const auto& p : people) c.push_back(ABContact::contactWithRecord(p));

    // 3.0, UTF-8
    EXPECT_EQ(c[0]->fullName(), "张三");
    EXPECT_EQ(c[0]->fullNamePinyin(), "zhang||san||");
    EXPECT_EQ(c[0]->phoneArray(), (Array{"+86 138 0013 8000", "010-8888"}));
    EXPECT_EQ(c[0]->phoneLabels(), (Array{kABPersonPhoneMobileLabel, kABWorkLabel}));
    EXPECT_EQ(c[0]->emailaddresses(), "zhangsan@example.cn");
    EXPECT_EQ(c[0]->organization(), "北京公司");
    EXPECT_EQ(c[0]->department(), "研发部");
    // The escaped newline and comma of the note come in unescaped.
    EXPECT_EQ(c[0]->note(), "第一行\n第二行, 逗号");

    // 2.1, quoted-printable UTF-8 with a soft line break; the empty number is dropped
    EXPECT_EQ(c[1]->fullName(), "欧阳娜娜");
    EXPECT_EQ(c[1]->fullNamePinyinFirstLetter(), "oynn");
    EXPECT_EQ(c[1]->phoneArray(), (Array{"13912345678"}));

    // 2.1 in GBK
    EXPECT_EQ(c[2]->fullName(), "李四");
    EXPECT_EQ(c[2]->phoneLabels(), (Array{kABPersonPhoneMobileLabel}));

    // 4.0: folded custom label, tel: URI, birthday, instant messaging
    EXPECT_EQ(c[3]->fullName(), "王五");
    // A label that is no known type is kept as written, and the number comes in without a tel:
    // prefix.
    EXPECT_EQ(c[3]->phoneDictionaries(), (Array{Dictionary{{"value", "+86-10-5555"}, {"label", "公司"}}}));
    ASSERT_TRUE(c[3]->birthday());
    const auto sms = c[3]->smsArray();
    ASSERT_TRUE(sms);
    // The instant messaging entry comes in as a dictionary with service and user name keys.
    EXPECT_EQ((*sms)[0][kABPersonInstantMessageServiceKey], Value("QQ"));
    EXPECT_EQ((*sms)[0][kABPersonInstantMessageUsernameKey], Value("10001"));
}

TEST(VCardTest, APersonSurvivesExportAndImport) {
    auto p = ABContact::contact();
    // Values are chosen to need escaping in a card: semicolons, commas, backslashes and newlines,
    // along with labels that are known types, a custom label and no label.
    p->setLastname("O'Brien; Jr");
    p->setFirstname("Seán");
    p->setPrefix("Dr");
    p->setNickname("Shay, the 2nd");
    p->setOrganization("Acme\\Co");
    p->setJobtitle("Boss");
    p->setNote("line one\nline two");
    p->setBirthday(Date{315576000});  // 1980-01-01 12:00 UTC
    ASSERT_TRUE(p->setPhoneDictionaries(Array{Dictionary{{"value", "+1 555 0100"}, {"label", kABPersonPhoneIPhoneLabel}},
                                              Dictionary{{"value", "555 0101"}, {"label", "Holiday home"}},
                                              Dictionary{{"value", "555 0102"}}}));
    ASSERT_TRUE(p->setEmailDictionaries(Array{Dictionary{{"value", "sean@example.ie"}, {"label", kABWorkLabel}}}));
    ASSERT_TRUE(p->setAddressDictionaries(
        Array{Dictionary{{"value", ABContact::addressWithStreet("1 Main St", "Cork", std::nullopt, "T12", "Ireland",
                                                                std::nullopt)},
                         {"label", kABHomeLabel}}}));
    ASSERT_TRUE(p->setUrlDictionaries(Array{Dictionary{{"value", "http://example.ie/a,b"}, {"label", kABPersonHomePageLabel}}}));
    ASSERT_TRUE(p->setSmsDictionaries(Array{Dictionary{{"value", ABContact::smsWithService("Jabber", "sean@jabber.ie")},
                                                       {"label", kABOtherLabel}}}));
    ASSERT_TRUE(p->setDateDictionaries(Array{Dictionary{{"value", Date{946728000}}, {"label", kABPersonAnniversaryLabel}}}));
    p->setImage(Data{0x89, 'P', 'N', 'G', 0, 1, 2});

    const std::string card = ABPersonCreateVCardRepresentationWithPeople({p->record()});
    const auto back = ABPersonCreatePeopleWithVCardRepresentation(card);
    ASSERT_EQ(back.size(), 1u);
    ABContact b(back[0]);
    // Single values are compared as stored Values straight from the records.
    for (ABPropertyID property :
         {kABPersonLastNameProperty, kABPersonFirstNameProperty, kABPersonPrefixProperty, kABPersonNicknameProperty,
          kABPersonOrganizationProperty, kABPersonJobTitleProperty, kABPersonNoteProperty, kABPersonBirthdayProperty})
        EXPECT_EQ(ABRecordCopyValue(back[0], property), ABRecordCopyValue(p->record(), property)) << property;
    // Multi-values are compared as value/label dictionaries, so order, labels and unlabelled
    // entries must all survive.
    for (ABPropertyID property : {kABPersonPhoneProperty, kABPersonEmailProperty, kABPersonAddressProperty,
                                  kABPersonURLProperty, kABPersonInstantMessageProperty, kABPersonDateProperty})
        EXPECT_EQ(b.dictionaryArrayForProperty(property), p->dictionaryArrayForProperty(property)) << property;
    EXPECT_EQ(b.image(), p->image());
}

// Birthdays of any year a card can hold come back; years before 1000 are
// written with their four digits.
TEST(VCardTest, BirthdaysOfEveryYearSurviveExportAndImport) {
    // Includes a year with a leading zero, which must keep all four digits in the output.
    const char* const dates[] = {"00010101", "09900301", "19800101", "99991231"};
    for (const char* date : dates) {
        const std::string in = std::string("BEGIN:VCARD\r\nVERSION:4.0\r\nBDAY:") + date + "\r\nEND:VCARD\r\n";
        const auto people = ABPersonCreatePeopleWithVCardRepresentation(in);
        ASSERT_EQ(people.size(), 1u) << date;
        const std::string card = ABPersonCreateVCardRepresentationWithPeople(people);
        // The BDAY line must go out in the same digits-only form it was read in.
        EXPECT_NE(card.find(std::string("\r\nBDAY:") + date + "\r\n"), std::string::npos) << card;
        const auto back = ABPersonCreatePeopleWithVCardRepresentation(card);
        ASSERT_EQ(back.size(), 1u) << card;
        EXPECT_EQ(ABRecordCopyValue(back[0], kABPersonBirthdayProperty),
                  ABRecordCopyValue(people[0], kABPersonBirthdayProperty)) << date;
    }
}

TEST(VCardTest, LongLinesAreFoldedWithoutCuttingACharacter) {
    auto p = ABContact::contact();
    std::string note;
    // Sixty three-byte characters make 180 bytes of note, far past 75 octets, so the export must
    // fold and must pick cut points between characters.
    for (int i = 0; i < 60; ++i) note += "长";
    p->setNote(note + "x");
    const std::string card = ABPersonCreateVCardRepresentationWithPeople({p->record()});
    std::size_t start = 0, longest = 0;
    // Each physical line is cut at CRLF; every one must be valid UTF-8 on its own and no longer
    // than 75 octets.
    while (start < card.size()) {
        const std::size_t end = card.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = card.substr(start, end - start);
        EXPECT_TRUE(text::isValidUtf8(line)) << line;
        longest = std::max(longest, line.size());
        start = end + 2;
    }
    EXPECT_LE(longest, 75u);
    auto back = ABPersonCreatePeopleWithVCardRepresentation(card);
    ASSERT_EQ(back.size(), 1u);
    // Unfolding must restore the note exactly, with nothing added at the joins.
    EXPECT_EQ(ABRecordCopyValue(back[0], kABPersonNoteProperty), Value(note + "x"));
}

TEST(VCardTest, BrokenInputNeverBringsBadTextIn) {
    // Empty text, a card without END, a cut-off quoted-printable escape, text that is not Base64
    // with stray broken lines, a long run of '=', and a stray END before a doubled BEGIN.
    const std::string inputs[] = {
        "",
        "BEGIN:VCARD\r\nN:\xff\xfe;Bad\r\nTEL:1\r\n",  // no END, bytes that are not UTF-8
        "BEGIN:VCARD\nN;ENCODING=QUOTED-PRINTABLE:=E5=BC=A\nEND:VCARD\n",
        "BEGIN:VCARD\r\nPHOTO;ENCODING=b:!!!not base64!!!\r\nFN\r\n:\r\n;;;\r\nEND:VCARD\r\n",
        std::string(100000, '='),
        "END:VCARD\r\nBEGIN:VCARD\r\nBEGIN:VCARD\r\nFN:Twice\r\nEND:VCARD",
    };
    for (const auto& input : inputs) {
        for (const auto& person : ABPersonCreatePeopleWithVCardRepresentation(input)) {
            // Only string values are checked; each one that comes in must be valid UTF-8, whatever
            // the input.
            for (const auto& [property, value] : person->values()) {
                EXPECT_TRUE(!value.isString() || text::isValidUtf8(value.string()));
            }
        }
    }
    const auto bad = ABPersonCreatePeopleWithVCardRepresentation(inputs[1]);
    ASSERT_EQ(bad.size(), 1u);
    // The card without END still comes in, and its two bytes that are not UTF-8 are each replaced
    // rather than dropped, so the last name is six bytes of valid text.
    EXPECT_EQ(ABRecordCopyValue(bad[0], kABPersonLastNameProperty), Value("\xef\xbf\xbd\xef\xbf\xbd"));
}

// A label read from bytes that are not UTF-8 comes in as the text it was read
// as; exporting the card ends, each line within 75 octets, and the label
// comes back.
TEST(VCardTest, ALabelThatIsNotUtf8ComesInReadableAndGoesOutAgain) {
    // Eighty bytes of 0x80 make a label that is not UTF-8 and longer than one line, so export must
    // fold it as text once read.
    const std::string in = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nRELATED;TYPE=" + std::string(80, '\x80') +
                           ":Bob\r\nEND:VCARD\r\n";
    const auto people = ABPersonCreatePeopleWithVCardRepresentation(in);
    ASSERT_EQ(people.size(), 1u);
    const auto label =
        ABMultiValueCopyLabelAtIndex(ABRecordCopyMultiValue(people[0], kABPersonRelatedNamesProperty), 0);
    ASSERT_TRUE(label);
    EXPECT_TRUE(text::isValidUtf8(*label));

    const std::string card = ABPersonCreateVCardRepresentationWithPeople(people);
    // Every line, the label's included, must end in CRLF within 75 octets.
    for (std::size_t start = 0, end; start < card.size(); start = end + 2) {
        end = card.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u);
    }
    const auto back = ABPersonCreatePeopleWithVCardRepresentation(card);
    ASSERT_EQ(back.size(), 1u);
    // The label read back equals the one first imported, so reading the exported card does not
    // convert it a second time.
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(ABRecordCopyMultiValue(back[0], kABPersonRelatedNamesProperty), 0), label);
}

// A label goes out as a vCard type only where that type reads back as the
// same label; a user name or number that vCard would read otherwise keeps
// its text.
TEST(VCardTest, LabelsAndValuesComeBackOnEveryKindOfValue) {
    auto p = ABContact::contact();
    p->setFirstname("Li");
    // A phone label on an email, a home label on a related name and a free label check that a
    // label becomes a vCard type only where that type reads back as the same label.
    ASSERT_TRUE(p->setEmailDictionaries(Array{Dictionary{{"value", "li@example.cn"}, {"label", kABPersonPhoneMobileLabel}}}));
    // A number that starts with tel: must come back with that text, not be read as a URI and cut.
    ASSERT_TRUE(p->setPhoneDictionaries(Array{Dictionary{{"value", "tel:10086"}, {"label", kABHomeLabel}}}));
    ASSERT_TRUE(p->setRelatedNameDictionaries(Array{Dictionary{{"value", "Wang"}, {"label", kABHomeLabel}},
                                                    Dictionary{{"value", "Zhao"}, {"label", "friend"}}}));
    ASSERT_TRUE(p->setSmsDictionaries(
        Array{Dictionary{{"value", ABContact::smsWithService("QQ", "li\nEND:VCARD;x")}, {"label", kABWorkLabel}}}));
    const std::string card = ABPersonCreateVCardRepresentationWithPeople({p->record()});
    const auto back = ABPersonCreatePeopleWithVCardRepresentation(card);
    ASSERT_EQ(back.size(), 1u) << card;
    ABContact b(back[0]);
    for (ABPropertyID property : {kABPersonEmailProperty, kABPersonPhoneProperty, kABPersonRelatedNamesProperty,
                                  kABPersonInstantMessageProperty})
        EXPECT_EQ(b.dictionaryArrayForProperty(property), p->dictionaryArrayForProperty(property)) << property << card;

    // Types written by other programs read as the usual labels.
    const auto other = ABPersonCreatePeopleWithVCardRepresentation(
        "BEGIN:VCARD\r\nFN:X\r\nRELATED;TYPE=home:Wang\r\nRELATED;TYPE=friend:Zhao\r\nEND:VCARD\r\n");
    ASSERT_EQ(other.size(), 1u);
    // TYPE=home from another program reads as the home label, and an unknown type stays as its
    // text.
    EXPECT_EQ(ABContact(other[0]).relatedNameLabels(), (Array{kABHomeLabel, "friend"}));
}

// An import names each card it leaves out by its line; a card whose END line
// is missing ends where the next one begins and comes in.
TEST(VCardTest, AnImportNamesTheLineOfEachCardItLeavesOut) {
    test::TempHome home;
    const auto file = home.path() / "some.vcf";
    std::ofstream(file, std::ios::binary) << "BEGIN:VCARD\r\nFN:No End\r\nTEL:1\r\n"      // lines 1-3
                                          << "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"  // 4-6: empty
                                          << "BEGIN:VCARD\r\nN:Two;\r\n Lines\r\nEND:VCARD\r\n"  // 7-10
                                          << "BEGIN:VCARD\nNOTE:\nEND:VCARD\n";              // 11-13: empty
    auto book = ABAddressBookCreate(nullptr);
    Error error;
    std::vector<VCardRefusal> refused;
    EXPECT_EQ(ABAddressBookImportVCardFile(book, file, &error, &refused), 2) << error.localizedDescription();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].line, 4u);
    EXPECT_EQ(refused[1].line, 11u);
    EXPECT_FALSE(refused[0].reason.empty());
    std::vector<std::string> names;
    // The card with only FN takes it as the first name; the N value folded over two lines unfolds
    // to "Two;Lines", whose second field is the first name.
    for (const auto& person : ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr)))
        names.push_back(ABRecordCopyValue(person, kABPersonFirstNameProperty).string());
    EXPECT_EQ(names, (std::vector<std::string>{"No End", "Lines"}));
}

TEST(VCardTest, TheWholeAddressBookGoesOutToAFileAndComesBack) {
    std::filesystem::path file;
    {
        test::TempHome home;
        auto book = ABAddressBookCreate(nullptr);
        ASSERT_EQ(ABAddressBookImportVCardFile(book, fixture("chinese_contacts.vcf"), nullptr), 4);
        // The export goes to the system temp directory, named with the process id, so the file
        // outlives the home removed at the end of this scope.
        file = std::filesystem::temp_directory_path() / ("pv-export-" + std::to_string(getpid()) + ".vcf");
        ASSERT_TRUE(ABAddressBookExportVCardFile(book, file, nullptr));
    }
    // A second home gives an empty store, so the four people counted afterwards come only from the
    // file.
    test::TempHome other;
    auto book = ABAddressBookCreate(nullptr);
    EXPECT_EQ(ABAddressBookImportVCardFile(book, file, nullptr), 4);
    std::filesystem::remove(file);
    EXPECT_EQ(ABAddressBookGetPersonCount(book), 4);
    Error error;
    // A missing file fails with -1 and an error in the address book domain.
    EXPECT_EQ(ABAddressBookImportVCardFile(book, "/nonexistent/file.vcf", &error), -1);
    EXPECT_EQ(error.domain, kABAddressBookErrorDomain);
}

TEST(VCardTest, AFileWithoutCardsOrTooLargeIsRefusedClearly) {
    test::TempHome home;
    auto book = ABAddressBookCreate(nullptr);
    const auto write = [&](const char* name, const std::string& bytes) {
        const auto file = home.path() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    };
    std::string noise(5 * 1024 * 1024, '\0');
    // Five megabytes of pseudo-random bytes with no card in them; the expected error is about
    // missing cards, not size, so the file passes the size limit.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    Error error;
    EXPECT_EQ(ABAddressBookImportVCardFile(book, write("noise.vcf", noise), &error), -1);
    EXPECT_EQ(error.localizedDescription(), "The file holds no vCard.");

    // One byte over kMaxVCardFileBytes is refused with an error that mentions the size.
    EXPECT_EQ(ABAddressBookImportVCardFile(book, write("huge.vcf", std::string(kMaxVCardFileBytes + 1, 'x')), &error), -1);
    EXPECT_NE(error.localizedDescription().find("too large"), std::string::npos) << error.localizedDescription();

    // Cards with nothing in them are cards all the same: nothing to add, no error.
    EXPECT_EQ(ABAddressBookImportVCardFile(book, write("empty.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n"), &error), 0);
    EXPECT_EQ(ABAddressBookGetPersonCount(book), 0);
}

TEST(VCardTest, APhotoOverTheLimitIsLeftOutAndTheCardComesIn) {
    test::TempHome home;
    test::LogCapture log;
    // Every four Base64 characters give three bytes, so kMaxVCardPhotoBytes / 3 * 4 characters
    // decode to about the limit and 400 more (300 bytes) put the photo over it.
    const std::string photo(kMaxVCardPhotoBytes / 3 * 4 + 400, 'A');  // Base64 of zero bytes, past the limit
    const auto file = home.path() / "photo.vcf";
    std::ofstream(file, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:张;三;;;\r\nTEL:13800000001\r\n"
                                          << "PHOTO;ENCODING=b;TYPE=JPEG:" << photo << "\r\nEND:VCARD\r\n"
                                          << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:李;四;;;\r\n"
                                          << "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\nEND:VCARD\r\n";
    auto book = ABAddressBookCreate(nullptr);
    Error error;
    // Both cards come in; only the oversize photo is dropped.
    ASSERT_EQ(ABAddressBookImportVCardFile(book, file, &error), 2) << error.localizedDescription();
    for (const auto& person : ABAddressBookCopyArrayOfAllPeople(book)) {
        // The person named 三 carried the big photo and must have none; the other keeps its small
        // one.
        const bool big = ABRecordCopyValue(person, kABPersonFirstNameProperty) == Value("三");
        EXPECT_EQ(ABPersonHasImageData(person), !big);
    }
    // The dropped photo is logged with the name of its person.
    EXPECT_TRUE(log.contains("the photo of 三"));
}

// Base64 values come in decoded as quoted-printable ones do: in their
// character set, folded or not, and a card that holds a NUL byte once decoded
// is left out; text that is not Base64 stays as written.
TEST(VCardTest, Base64ValuesComeInDecoded) {
    test::TempHome home;
    const auto file = home.path() / "base64.vcf";
    std::ofstream(file, std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN;ENCODING=b:5bygO+S4iTs7Ow==\r\nEND:VCARD\r\n"  // 1-4: UTF-8
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=GBK;BASE64:wO47y8Q7Ozs=\r\n"            // 5-7: GBK
        << "NOTE;CHARSET=GBK;ENCODING=BASE64:\r\n  tdrSu9DQ\r\n  CrXatv7Q0A==\r\n\r\nEND:VCARD\r\n"  // 8-12
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=BASE64:WABZO1o=\r\nEND:VCARD\r\n"  // 13-16: X NUL Y;Z
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kept\r\nNOTE;ENCODING=b:not*base64\r\nEND:VCARD\r\n";  // 17-
    auto book = ABAddressBookCreate(nullptr);
    Error error;
    std::vector<VCardRefusal> refused;
    ASSERT_EQ(ABAddressBookImportVCardFile(book, file, &error, &refused), 3) << error.localizedDescription();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].line, 13u);
    EXPECT_EQ(refused[0].reason, "line 15 holds a NUL byte");

    const auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr));
    ASSERT_EQ(people.size(), 3u);
    std::vector<std::shared_ptr<ABContact>> c;
    for (const auto& p : people) c.push_back(ABContact::contactWithRecord(p));
    EXPECT_EQ(c[0]->lastname(), "张");
    EXPECT_EQ(c[0]->firstname(), "三");
    EXPECT_EQ(c[1]->fullName(), "李四");
    // The folded Base64 note, its continuation lines indented, is joined before decoding and comes
    // in as two lines.
    EXPECT_EQ(c[1]->note(), "第一行\n第二行");
    EXPECT_EQ(c[2]->firstname(), "Kept");
    // Text marked as Base64 that does not decode is kept as written.
    EXPECT_EQ(c[2]->note(), "not*base64");
}

// Only a regular file is read: a FIFO is refused at once rather than waited
// on for ever, and so is a folder, each saying what it is.
TEST(VCardTest, AFileThatIsNotARegularFileIsRefusedAtOnce) {
    test::TempHome home;
    const auto fifo = home.path() / "contacts.vcf";
    // Opening a named pipe for reading blocks until a writer opens it, so a reader that does not
    // check the file kind would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto book = ABAddressBookCreate(nullptr);
    // The import runs on another thread so a blocking open cannot hang the test itself.
    auto import = std::async(std::launch::async, [&] {
        Error error;
        const long added = ABAddressBookImportVCardFile(book, fifo, &error);
        return std::make_pair(added, error.localizedDescription());
    });
    // If the import still waits after a minute, opening the pipe for writing releases the blocked
    // reader and closing it gives end of file, letting the thread finish before the test fails.
    if (import.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        // Let the waiting import go before failing.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ::close(writer);
        import.wait();
        FAIL() << "the import waited on the FIFO";
    }
    // The error says what kind of file it met.
    EXPECT_EQ(import.get(), std::make_pair(-1L, std::string("The vCard file is not a regular file (it is a FIFO).")));

    Error error;
    // A folder is refused in the same way, and nothing is added to the book.
    EXPECT_EQ(ABAddressBookImportVCardFile(book, home.path(), &error), -1);
    EXPECT_EQ(error.localizedDescription(), "The vCard file is not a regular file (it is a folder).");
    EXPECT_EQ(ABAddressBookGetPersonCount(book), 0);
}

// A photo goes out with its own type, and comes back byte for byte.
TEST(VCardTest, APhotoGoesOutAsItsOwnType) {
    struct Case {
        std::string bytes;
        const char* type;
    };
    // Each case is the start of an image of that format and may hold NUL bytes, so lengths are
    // given explicitly.
    const Case cases[] = {
        {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), "image/jpeg"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
        {"GIF89a\x01\0\x01\0", "image/gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto p = ABContact::contact();
        p->setFirstname("Pic");
        // The image is set on the record directly, without storing the person.
        ASSERT_TRUE(ABPersonSetImageData(p->record(), Data(c.bytes.begin(), c.bytes.end()), nullptr));
        const std::string card = ABPersonCreateVCardRepresentationWithPeople({p->record()});
        // Export writes the photo as a data: URI whose media type follows the leading bytes.
        EXPECT_NE(card.find(std::string("PHOTO:data:") + c.type + ";base64,"), std::string::npos) << card;
        const auto back = ABPersonCreatePeopleWithVCardRepresentation(card);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(ABPersonCopyImageData(back[0]), Data(c.bytes.begin(), c.bytes.end()));
    }
}

// Photos of a few bytes, cut off after or inside each format's signature
// (RIFF, JPEG, PNG, GIF, BMP), and of one to three bytes of anything: each
// comes in from a card, goes out to a file with the type its bytes show, and
// comes back byte for byte into another address book.
TEST(VCardTest, ShortPhotosComeInGoOutAndComeBackWhateverTheyBeginWith) {
    struct Case {
        std::string bytes;
        const char* type;
    };
    using namespace std::string_literals;
    // Only bytes that hold a format's full signature get its image type; every shorter cut falls
    // back to application/octet-stream.
    const Case cases[] = {
        {"RIFF", "application/octet-stream"},
        {"RIFF\x10\0\0"s, "application/octet-stream"},
        {"RIFF\x10\0\0\0W"s, "application/octet-stream"},
        {"RIFF\x10\0\0\0WEB"s, "application/octet-stream"},
        {"RIFF\x10\0\0\0WEBP"s, "image/webp"},
        {"\xFF\xD8", "application/octet-stream"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"\x89PNG", "application/octet-stream"},
        {"\x89PNG\r\n\x1A", "application/octet-stream"},
        {"GIF8", "application/octet-stream"},
        {"GIF89", "application/octet-stream"},
        {"GIF89a", "image/gif"},
        {"B", "application/octet-stream"},
        {"BM", "image/bmp"},
        {"BM6", "image/bmp"},
        {"\0"s, "application/octet-stream"},
        {"R\xFF", "application/octet-stream"},
        {"RIF", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Data photo(c.bytes.begin(), c.bytes.end());
        // The same Base64 text is expected unchanged in the exported PHOTO line.
        const std::string base64 = crypto::base64Encode(c.bytes);
        // Made outside the inner scope so the exported file outlives the home of the first import.
        test::TempHome other;  // the address book the export goes back into
        const auto exported = other.path() / "exported.vcf";
        {
            test::TempHome home;
            const auto file = home.path() / "short photo.vcf";
            // The name and number give the card content of its own, so the card comes in whatever
            // the photo holds.
            std::ofstream(file, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:图;片;;;\r\nTEL:13800000009\r\n"
                                                  << "PHOTO;ENCODING=b:" << base64 << "\r\nEND:VCARD\r\n";
            auto book = ABAddressBookCreate(nullptr);
            Error error;
            ASSERT_EQ(ABAddressBookImportVCardFile(book, file, &error), 1) << error.localizedDescription();
            ASSERT_EQ(ABPersonCopyImageData(ABAddressBookCopyArrayOfAllPeople(book).at(0)), photo);

            // Export goes through a new book handle, so it writes what was stored by the import.
            ASSERT_TRUE(ABAddressBookExportVCardFile(ABAddressBookCreate(nullptr), exported, &error))
                << error.localizedDescription();
            const std::string card = test::fileBytes(exported);
            EXPECT_NE(card.find(std::string("PHOTO:data:") + c.type + ";base64," + base64 + "\r\n"), std::string::npos)
                << card;
        }
        // A store that starts empty imports the exported file and must end with one person holding
        // the same photo bytes.
        auto book = ABAddressBookCreate(nullptr);
        Error error;
        EXPECT_EQ(ABAddressBookImportVCardFile(book, exported, &error), 1) << error.localizedDescription();
        const auto people = ABAddressBookCopyArrayOfAllPeople(book);
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(ABPersonCopyImageData(people[0]), photo);
    }
}

}  // namespace
}  // namespace pv
