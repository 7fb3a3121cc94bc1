/*
 * Checks string helpers: URI-component escaping, HTML escaping and unescaping of four entities,
 * and padded base64 of UTF-8 text. It also covers lookup of localized values from a JSON file in
 * the directory named by PARLAVOX_RESOURCES, and regex matching that returns capture groups and
 * logs patterns it cannot compile.
 */
#include "foundation/extensions/string_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/extensions/string_aws_regex.h"
#include "core/log.h"
#include "support/temp_home.h"

namespace pv {
namespace {

TEST(StringUtils, EncodeAsURIComponentEscapesEveryOtherByte) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    // Only ASCII letters, digits, - and _ pass; . and ~ are escaped too, and each UTF-8 byte
    // becomes its own upper-case %XX.
    const Case cases[] = {
        {"", ""},
        {"azAZ09-_", "azAZ09-_"},
        {" ", "%20"},
        {"/", "%2F"},
        {"a.b~", "a%2Eb%7E"},
        {"\xc3\xa9", "%C3%A9"},
        {"\xf0\x9f\x98\x80", "%F0%9F%98%80"},
        {"a+b=c&d", "a%2Bb%3Dc%26d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodeAsURIComponent(c.text), c.encoded);
    }
    EXPECT_EQ(encodeAsURIComponent(std::string("a\0b", 3)), "a%00b");
}

TEST(StringUtils, UnescapeHTMLDecodesFourEntitiesOnce) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    // One pass over four case-sensitive entities: &amp;lt; yields &lt; rather than <, while &apos;
    // and a cut-off &am stay as they are.
    const Case cases[] = {
        {"", ""},
        {"&lt;b&gt; &quot;x&quot;", "<b> \"x\""},
        {"&amp;lt;", "&lt;"},
        {"AT&T", "AT&T"},
        {"&LT;", "&LT;"},
        {"&", "&"},
        {"&&amp;", "&&"},
        {"a&am", "a&am"},
        {"&apos;", "&apos;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unescapeHTML(c.text), c.decoded);
    }
}

TEST(StringUtils, EscapeHTMLReplacesEachCharacterOnce) {
    EXPECT_EQ(escapeHTML("<a href=\"x\">&lt;</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;lt;&lt;/a&gt;");
    EXPECT_EQ(unescapeHTML(escapeHTML("1 < 2 && \"3\" > &amp;")), "1 < 2 && \"3\" > &amp;");
}

TEST(StringUtils, Base64OfTheUtf8Bytes) {
    EXPECT_EQ(base64encode(""), "");
    EXPECT_EQ(base64encode("a"), "YQ==");
    EXPECT_EQ(base64encode("\xe4\xb8\xad"), "5Lit");
}

TEST(StringUtils, LocalizedStringReadsTheBundleInfo) {
    test::TempHome home;
    const char* previous = std::getenv("PARLAVOX_RESOURCES");
    // The value is copied because setenv may invalidate the pointer getenv returned; it is put
    // back at the end for later tests.
    const std::string saved = previous ? previous : "";
    ::setenv("PARLAVOX_RESOURCES", home.path().c_str(), 1);
    EXPECT_FALSE(localizedString("CFBundleDisplayName").has_value());  // no file
    // The temporary ofstream is closed at the end of this statement, so the file is complete
    // before it is read; only string values count, so n gives nothing.
    std::ofstream(home.path() / "InfoPlist.json") << R"({"CFBundleDisplayName":"Parlavox","n":1})";
    EXPECT_EQ(localizedString("CFBundleDisplayName"), "Parlavox");
    EXPECT_FALSE(localizedString("n").has_value());
    EXPECT_FALSE(localizedString("missing").has_value());
    std::ofstream(home.path() / "InfoPlist.json") << "{not json";
    EXPECT_FALSE(localizedString("CFBundleDisplayName").has_value());
    if (previous)
        ::setenv("PARLAVOX_RESOURCES", saved.c_str(), 1);
    else
        ::unsetenv("PARLAVOX_RESOURCES");
}

TEST(StringRegex, MatchesWithCaptures) {
    std::vector<std::string> groups;
    EXPECT_TRUE(matches("call 138-1234", "([0-9]+)-([0-9]+)(x)?", &groups));
    // Each capture group gets one entry, an unmatched optional group an empty one; a failed match
    // adds nothing.
    EXPECT_EQ(groups, (std::vector<std::string>{"138", "1234", ""}));
    groups.clear();
    EXPECT_FALSE(matches("no digits", "[0-9]+", &groups));
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(matches("abc", "^a", nullptr));
    EXPECT_TRUE(matches(std::string("a\0b", 3), "b$", nullptr));  // the whole text is searched
}

TEST(StringRegex, BadPatternIsLoggedAndDoesNotMatch) {
    std::string logged;
    log::setSink([&](log::Level, std::string_view m) { logged += m; });
    EXPECT_FALSE(matches("abc", "(a", nullptr));
    log::setSink({});
    EXPECT_EQ(logged.rfind("regcomp: ", 0), 0u) << logged;
    // regcomp: is 9 characters, so a longer line carries some error text after the prefix.
    EXPECT_GT(logged.size(), 9u);
}

}  // namespace
}  // namespace pv
