// The program's way to bring contacts in from a vCard file and to take them
// out to one, without opening the window:
//   parlavox --import-contacts FILE.vcf
//   parlavox --export-contacts FILE.vcf
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

namespace pv {

// Runs the first of the two options the arguments hold and answers the exit
// status (0 done, 1 failed, 2 no file named); none when they hold neither.
// What was done goes to out (to err when the export itself goes to the
// standard output); the cards left out and failures go to err,
// each line beginning with the file's name (and the card's line). Those lines
// go to the log as well, and so does the rest the command logs (a damaged
// address book kept aside): to logFile too, the program's log, when one is
// given. An export that finds the address book damaged exports nothing and
// says where the damaged one is kept.
std::optional<int> runContactsFileCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                          const std::filesystem::path& logFile = {});

}  // namespace pv
