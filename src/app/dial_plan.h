// How a number typed or picked on a screen becomes the number dialled: the
// keypad's form of it, the international prefix as the settings want it,
// and the post-dial digits after a comma.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// Upper case, without blanks, "(", ")", "/", "-" and ".", letters A to Z as
// their keypad digits.
std::string normalizePhoneNumber(std::string_view number);

struct DialPlan {
    std::string number;
    // Sent as DTMF once the call is confirmed; empty when none.
    std::string postDialDigits;
};

// normalize: clean the number first. A leading "+" is dropped when the
// setting removeIntlPrefix is on, else replaced by the setting intlPrefix
// when it is set. The digits between the first and a second comma are the
// post-dial digits; anything after a second comma is dropped.
DialPlan planDial(const std::string& number, bool normalize);

}  // namespace pv
