// libFuzzer target for vCard import (contacts come from files made
// elsewhere). Besides "no crash, no leak, no read out of bounds", every
// input must keep these promises:
// - each person read has texts and labels that are valid UTF-8;
// - exporting the people ends (run the fuzzer with -timeout) and writes no
//   more than their content, escaped and folded, can take;
// - the people exported import again as the same number of people with the
//   same names, and the same values and labels of their numbers, mail
//   addresses, related names, postal addresses, messaging accounts and
//   dates. vCard text has no escape for a carriage return: export drops it,
//   so texts are compared without. A web address without a label comes back
//   as a home page, which is what a vCard URL without a type is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/addressbook/vcard.h"
#include "core/text.h"

namespace {

[[noreturn]] void broken(const char* promise, std::string_view detail) {
    std::fprintf(stderr, "vcard_import_fuzz: %s: %.*s\n", promise, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string withoutCR(std::string s) {
    std::erase(s, '\r');
    return s;
}

// Calls visit(text) for every text of the value, dictionaries included.
template <class Visit>
void eachText(const pv::Value& v, Visit&& visit) {
    if (v.isString()) visit(v.string());
    if (v.isDictionary())
        for (const auto& [key, inner] : v.dictionary()) {
            visit(key);
            eachText(inner, visit);
        }
}

// What an export may take for the person: each text written at most twice
// (the formatted name repeats the names), each byte escaped into two, lines
// folded, a few dozen bytes of names and parameters per value, the photo in
// Base64.
std::size_t exportBound(const pv::ABRecordRef& person) {
    std::size_t bound = 1024;
    const auto add = [&](const std::string& s) { bound += 5 * s.size() + 96; };
    for (const auto& [property, value] : person->values()) eachText(value, add);
    for (const auto& [property, list] : person->multiValues())
        for (const auto& e : list->entries()) {
            eachText(e.value, add);
            if (e.label) add(*e.label);
            bound += 96;
        }
    if (const auto& image = person->imageData()) bound += image->size() / 3 * 4 * 2 + 96;
    return bound;
}

void checkUtf8(const pv::ABRecordRef& person) {
    const auto check = [](const std::string& s) {
        if (!pv::text::isValidUtf8(s)) broken("a text that is not UTF-8", s);
    };
    check(pv::ABRecordCopyCompositeName(person));
    for (const auto& [property, value] : person->values()) eachText(value, check);
    for (const auto& [property, list] : person->multiValues())
        for (const auto& e : list->entries()) {
            eachText(e.value, check);
            if (e.label && !pv::text::isValidUtf8(*e.label)) broken("a label that is not UTF-8", *e.label);
        }
}

std::string labelText(const std::optional<std::string>& label) { return label ? "[" + withoutCR(*label) + "]" : "none"; }

std::string valueText(const pv::Value& v) {
    std::string out;
    eachText(v, [&](const std::string& s) { out += withoutCR(s) + "|"; });
    if (v.isDate()) out += std::to_string(static_cast<long long>(v.date().secondsSince1970));
    return out;
}

void checkSame(const pv::ABRecordRef& before, const pv::ABRecordRef& after, const std::string& card) {
    if (withoutCR(pv::ABRecordCopyCompositeName(after)) != withoutCR(pv::ABRecordCopyCompositeName(before)))
        broken("export and import change a name", card);
    for (pv::ABPropertyID property :
         {pv::kABPersonPhoneProperty, pv::kABPersonEmailProperty, pv::kABPersonRelatedNamesProperty,
          pv::kABPersonAddressProperty, pv::kABPersonInstantMessageProperty, pv::kABPersonDateProperty,
          pv::kABPersonURLProperty}) {
        const auto a = pv::ABRecordCopyMultiValue(before, property);
        const auto b = pv::ABRecordCopyMultiValue(after, property);
        const std::size_t n = a ? a->entries().size() : 0;
        if (n != (b ? b->entries().size() : 0)) broken("export and import change how many values a person has", card);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& x = a->entries()[i];
            const auto& y = b->entries()[i];
            if (valueText(x.value) != valueText(y.value))
                broken("export and import change a value", valueText(x.value) + " -> " + valueText(y.value) + "\n" + card);
            const bool homePage = property == pv::kABPersonURLProperty && !x.label;
            if (!homePage && labelText(x.label) != labelText(y.label))
                broken("export and import change a label", labelText(x.label) + " -> " + labelText(y.label) + "\n" + card);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto people = pv::ABPersonCreatePeopleWithVCardRepresentation(text);
    std::size_t bound = 0;
    for (const auto& person : people) {
        checkUtf8(person);
        bound += exportBound(person);
    }
    if (people.empty()) return 0;
    const std::string card = pv::ABPersonCreateVCardRepresentationWithPeople(people);
    if (card.size() > bound) broken("export writes more than the people hold", card.substr(0, 4096));
    const auto again = pv::ABPersonCreatePeopleWithVCardRepresentation(card);
    if (again.size() != people.size()) broken("export and import change the number of people", card);
    for (std::size_t i = 0; i < people.size(); ++i) checkSame(people[i], again[i], card);
    return 0;
}
