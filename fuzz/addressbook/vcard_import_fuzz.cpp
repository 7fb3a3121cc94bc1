// libFuzzer target for vCard import (contacts come from files made
// elsewhere). Besides "no crash, no leak, no read out of bounds", every
// input must keep these promises: each person read has text fields that are
// valid UTF-8, and the people exported again import as the same number of
// people with the same names (vCard text has no escape for a carriage
// return: export drops it, so names are compared without).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/addressbook/vcard.h"
#include "core/text.h"

namespace {

[[noreturn]] void broken(const char* promise, std::string_view detail) {
    std::fprintf(stderr, "vcard_import_fuzz: %s: %.*s\n", promise, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string nameOf(const pv::ABRecordRef& person) {
    std::string name = pv::ABRecordCopyCompositeName(person);
    std::erase(name, '\r');
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto people = pv::ABPersonCreatePeopleWithVCardRepresentation(text);
    for (const auto& person : people) {
        const std::string name = pv::ABRecordCopyCompositeName(person);
        if (!pv::text::isValidUtf8(name)) broken("a name that is not UTF-8", name);
    }
    if (people.empty()) return 0;
    const std::string card = pv::ABPersonCreateVCardRepresentationWithPeople(people);
    const auto again = pv::ABPersonCreatePeopleWithVCardRepresentation(card);
    if (again.size() != people.size()) broken("export and import change the number of people", card);
    for (std::size_t i = 0; i < people.size(); ++i)
        if (nameOf(again[i]) != nameOf(people[i]))
            broken("export and import change a name", card);
    return 0;
}
