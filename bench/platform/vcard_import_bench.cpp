// Bringing a phone's contacts in from a vCard file: 5,000 cards into an
// empty address book (goal: well under a second, one save), and the export
// of the same book.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/addressbook/address_book.h"
#include "platform/addressbook/vcard.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCards = 5000;

// A folder of its own under the temporary folder, removed afterwards; as
// the application home when asked.
struct BenchFolder {
    fs::path path;
    explicit BenchFolder(bool home = false) {
        std::string pattern = (fs::temp_directory_path() / "pv-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
        if (home) setenv("PARLAVOX_HOME", path.c_str(), 1);
    }
    ~BenchFolder() { fs::remove_all(path); }
};

fs::path writeCards(const fs::path& file) {
    const char* family[] = {"张", "王", "李", "赵", "欧阳"};
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < kCards; ++i)
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" << family[i % 5] << ";联系人" << i
            << ";;;\r\nTEL;TYPE=CELL:138" << (10000000 + i) << "\r\nEMAIL;TYPE=WORK:p" << i
            << "@example.cn\r\nEND:VCARD\r\n";
    return file;
}

void importFiveThousand(benchmark::State& state) {
    BenchFolder files;
    const fs::path cards = writeCards(files.path / "cards.vcf");
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchFolder home(true);
            auto book = pv::ABAddressBookCreate(nullptr);
            state.ResumeTiming();
            if (pv::ABAddressBookImportVCardFile(book, cards, nullptr) != kCards) state.SkipWithError("cards lost");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(importFiveThousand)->Unit(benchmark::kMillisecond);

void exportFiveThousand(benchmark::State& state) {
    BenchFolder home(true);
    BenchFolder files;
    auto book = pv::ABAddressBookCreate(nullptr);
    pv::ABAddressBookImportVCardFile(book, writeCards(files.path / "cards.vcf"), nullptr);
    for (auto _ : state)
        if (!pv::ABAddressBookExportVCardFile(pv::ABAddressBookCreate(nullptr), files.path / "out.vcf", nullptr))
            state.SkipWithError("not written");
}
BENCHMARK(exportFiveThousand)->Unit(benchmark::kMillisecond);

}  // namespace
