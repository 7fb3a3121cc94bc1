// An address book of made-up people for the screen benchmarks: Chinese and
// Latin family names, one mobile number each.
#pragma once

#include <functional>
#include <string>

#include "platform/addressbook/address_book.h"
#include "platform/addressbook/multi_value.h"
#include "platform/addressbook/record.h"

namespace pv::bench {

inline void addMadeUpPeople(int count, const std::function<std::string(int)>& mobile) {
    auto book = ABAddressBookCreate(nullptr);
    const char* family[] = {"张", "王", "李", "赵", "陈", "刘", "杨", "黄", "Smith", "Zhou"};
    for (int i = 0; i < count; ++i) {
        auto person = ABPersonCreate();
        ABRecordSetValue(person, kABPersonLastNameProperty, family[i % 10], nullptr);
        ABRecordSetValue(person, kABPersonFirstNameProperty, "联系人" + std::to_string(i), nullptr);
        auto phones = ABMultiValueCreateMutable(kABMultiStringPropertyType);
        ABMultiValueAddValueAndLabel(phones, mobile(i), kABPersonPhoneMobileLabel, nullptr);
        ABRecordSetMultiValue(person, kABPersonPhoneProperty, phones, nullptr);
        ABAddressBookAddRecord(book, person, nullptr);
    }
    ABAddressBookSave(book, nullptr);
}

}  // namespace pv::bench
