// The generated table files still carry the hash of their content: a hand
// edit shows here (rerun the generators instead, see tools/g729a/README.md).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "table_writer.h"

namespace {

// Reads the whole file as bytes, relative to PV_SOURCE_DIR or else the current directory; a file
// that cannot be opened gives an empty string, which the caller's first assertion reports with the
// path.
std::string read_source(const char* relative) {
    const char* root = std::getenv("PV_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stated hash covers only the text after the tag's own line, so the tag line and anything
// above it are outside what is hashed.
void expect_hash_matches(const char* relative) {
    const std::string text = read_source(relative);
    ASSERT_FALSE(text.empty()) << relative;
    const std::string tag = "// table-hash: ";
    const auto at = text.find(tag);
    ASSERT_NE(at, std::string::npos) << relative;
    const auto end = text.find('\n', at);
    const std::string stated = text.substr(at + tag.size(), end - at - tag.size());
    // Sixteen hex digits plus the terminator; %016llx keeps leading zeros so the comparison with
    // the stated text is exact.
    char computed[17];
    std::snprintf(computed, sizeof computed, "%016llx",
                  static_cast<unsigned long long>(g729a_tools::fnv1a(text.substr(end + 1))));
    EXPECT_EQ(stated, computed) << relative;
    EXPECT_NE(text.find("// table-version: "), std::string::npos) << relative;
}

// Each file must carry both a matching hash tag and a table-version tag.
TEST(G729aTables, GeneratedFilesAreUnedited) {
    expect_hash_matches("src/codecs/g729a/g729a_formula_tables.cpp");
    expect_hash_matches("src/codecs/g729a/g729a_trained_tables.cpp");
}

}  // namespace
