// The clipboard's text made fit for the view it is pasted into.
#pragma once

#include <string>

namespace pv {

// What of a pasted text goes into a view of one line or of many: line
// breaks (CR LF, CR, LF and Unicode's own) become "\n" in many lines; in
// one line those at either end go and each run of others becomes a blank.
// A tab becomes a blank; other control characters go, as in typing.
std::string pastedText(const std::string& utf8, bool multiLine);

}  // namespace pv
