// Writes C++ table definitions and the header line that carries the file's
// version and the hash of its body.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace g729a_tools {

// FNV-1a, 64 bits: enough to notice a hand edit of a generated file.
inline std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

class TableWriter {
public:
    void array(const char* qualifiers, const char* type, const std::string& name, const std::vector<long>& values,
               int per_line = 10) {
        body_ += std::string(qualifiers) + type + " " + name + " = {";
        emit(values, per_line);
        body_ += "};\n\n";
    }
    // A two-dimensional table given row by row.
    void matrix(const char* qualifiers, const char* type, const std::string& name,
                const std::vector<std::vector<long>>& rows) {
        body_ += std::string(qualifiers) + type + " " + name + " = {\n";
        for (const auto& row : rows) {
            body_ += "    {";
            emit(row, 1000);
            body_ += "},\n";
        }
        body_ += "};\n\n";
    }
    void raw(const std::string& text) { body_ += text; }

    // The whole file: comment header, version, hash of everything after the
    // hash line.
    std::string file(const std::string& header_comment, int version) const {
        const std::string content = "#include \"codecs/g729a/g729a_tables.h\"\n\nnamespace pv::g729a {\n\n" + body_ +
                                    "}  // namespace pv::g729a\n";
        char line[96];
        std::snprintf(line, sizeof line, "// table-version: %d\n// table-hash: %016llx\n", version,
                      static_cast<unsigned long long>(fnv1a(content)));
        return header_comment + line + content;
    }

private:
    void emit(const std::vector<long>& values, int per_line) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) body_ += per_line < 1000 && i % per_line == 0 ? "," : ", ";
            if (per_line < 1000 && i % per_line == 0) body_ += "\n    ";
            body_ += std::to_string(values[i]);
        }
        if (per_line < 1000) body_ += "\n";
    }
    std::string body_;
};

}  // namespace g729a_tools
