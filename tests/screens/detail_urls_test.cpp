// The map search a detail row opens: the text's UTF-8 bytes escaped, the
// URL's own punctuation too, only letters, digits and "-._~" kept.
#include <gtest/gtest.h>

#include "screens/detail_urls.h"

namespace pv {
namespace {

TEST(DetailUrlsTest, TheMapSearchEscapesEverythingButLettersDigitsAndFourMarks) {
    EXPECT_EQ(mapSearchURL("Az09-._~ !*'();:@&=+$,/?%#[]\"<>\\^`{|}\n北"),
              "http://maps.google.com/maps?q=Az09-._~%20%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%22%3C%3E"
              "%5C%5E%60%7B%7C%7D%0A%E5%8C%97");
}

}  // namespace
}  // namespace pv
