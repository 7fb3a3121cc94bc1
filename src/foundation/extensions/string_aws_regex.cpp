#include "foundation/extensions/string_aws_regex.h"

#include <regex.h>

#include "core/log.h"

namespace pv {

bool matches(std::string_view text, const std::string& pattern, std::vector<std::string>* withSubstring) {
    regex_t re;
    if (const int rc = regcomp(&re, pattern.c_str(), REG_EXTENDED)) {
        char message[256];
        regerror(rc, &re, message, sizeof message);
        log::writef(log::Level::Error, "regcomp: %s", message);
        return false;
    }
    std::vector<regmatch_t> groups(re.re_nsub + 1);
    // REG_STARTEND bounds the match by the text's length, so bytes after an
    // embedded zero are still seen and nothing past the end is read.
    const std::string subject(text);
    groups[0].rm_so = 0;
    groups[0].rm_eo = static_cast<regoff_t>(subject.size());
    const bool matched = regexec(&re, subject.c_str(), groups.size(), groups.data(), REG_STARTEND) == 0;
    if (matched && withSubstring) {
        for (std::size_t i = 1; i < groups.size(); ++i) {
            const regmatch_t& g = groups[i];
            withSubstring->push_back(g.rm_so < 0 ? std::string()
                                                 : subject.substr(static_cast<std::size_t>(g.rm_so),
                                                                  static_cast<std::size_t>(g.rm_eo - g.rm_so)));
        }
    }
    regfree(&re);
    return matched;
}

}  // namespace pv
