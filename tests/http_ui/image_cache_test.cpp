// The image cache's files, its memory part and the answers to disk queries.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "http_ui/image_cache.h"
#include "core/memory_warning.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "ui/services/application.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

UIImagePtr pictureOfSize(int w, int h) { return UIImage::imageWithBitmap(Bitmap(w, h)); }
// PNG bytes of a blank bitmap, so the cache can decode what it reads back from disk.
Data pngOfSize(int w, int h) { return UIImagePNGRepresentation(*pictureOfSize(w, h)); }

// A missing file reads as empty Data, because a failed stream yields no characters.
Data readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Data& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One delegate callback. found records which overload fired, and onMainThread records the thread
// it ran on.
struct Answer {
    bool found = false;
    UIImagePtr image;
    std::string key;
    std::string tag;
    bool onMainThread = false;
};

class RecordingCacheDelegate : public PVImageCacheDelegate {
public:
    std::vector<Answer> answers;
    void imageCache(PVImageCache&, const UIImagePtr& image, const std::string& key, const std::any& info) override {
        answers.push_back({true, image, key, tagOf(info), RunLoop::isMainThread()});
    }
    void imageCache(PVImageCache&, const std::string& key, const std::any& info) override {
        answers.push_back({false, nullptr, key, tagOf(info), RunLoop::isMainThread()});
    }

private:
    // Info that is empty or not a std::string gives an empty tag.
    static std::string tagOf(const std::any& info) {
        const auto* s = std::any_cast<std::string>(&info);
        return s ? *s : "";
    }
};

// home is declared before cache, so the cache is built inside the temporary home and destroyed
// before the home goes away.
class ImageCacheTest : public ::testing::Test {
protected:
    test::TempHome home;
    PVImageCache cache;
    std::shared_ptr<RecordingCacheDelegate> delegate = std::make_shared<RecordingCacheDelegate>();

    bool waitForAnswers(std::size_t n) {
        return RunLoop::main().runUntil([&] { return delegate->answers.size() >= n; }, 5s);
    }
    bool waitForFile(const fs::path& path) {
        return RunLoop::main().runUntil([&] { return fs::exists(path); }, 5s);
    }
};

// The same key always maps to the same file name, the hex MD5 of the key.
TEST_F(ImageCacheTest, FilesLiveInCachesImageCacheNamedByTheKeysMd5) {
    EXPECT_TRUE(fs::is_directory(home.path() / "Library/Caches/ImageCache"));
    EXPECT_EQ(cache.cachePathForKey("abc"), home.path() / "Library/Caches/ImageCache/900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(ImageCacheTest, StoredBytesReachDiskAndADiskHitEntersMemoryAfterAWarning) {
    const std::string key = "http://example.test/a.png";
    const Data png = pngOfSize(3, 2);
    // The last argument asks for a disk copy, written later rather than during the call.
    cache.storeImage(pictureOfSize(3, 2), png, key, true);
    ASSERT_NE(cache.imageFromKey(key, false), nullptr);  // memory at once
    ASSERT_TRUE(waitForFile(cache.cachePathForKey(key)));
    EXPECT_EQ(readFile(cache.cachePathForKey(key)), png);  // the bytes as given, not re-encoded

    // A memory warning empties memory but leaves the file.
    postMemoryWarning();
    EXPECT_EQ(cache.imageFromKey(key, false), nullptr);
    EXPECT_TRUE(fs::exists(cache.cachePathForKey(key)));

    // A miss in memory is read on the read queue and answered later on the main thread.
    cache.queryDiskCacheForKey(key, delegate, std::string("first"));
    // The memory miss sends the read elsewhere, so no answer can arrive before the main loop runs.
    EXPECT_TRUE(delegate->answers.empty());
    ASSERT_TRUE(waitForAnswers(1));
    const Answer& a = delegate->answers[0];
    EXPECT_TRUE(a.found);
    EXPECT_TRUE(a.onMainThread);
    EXPECT_EQ(a.key, key);
    EXPECT_EQ(a.tag, "first");
    ASSERT_NE(a.image, nullptr);
    EXPECT_EQ(a.image->size(), (CGSize{3, 2}));

    // Now in memory: the next query answers before returning.
    cache.queryDiskCacheForKey(key, delegate, std::string("second"));
    ASSERT_EQ(delegate->answers.size(), 2u);
    EXPECT_TRUE(delegate->answers[1].found);
    EXPECT_EQ(delegate->answers[1].tag, "second");
}

TEST_F(ImageCacheTest, QueriesWithoutKeyOrDelegateAndMisses) {
    // An empty key is answered as a miss at once, without reaching disk.
    cache.queryDiskCacheForKey("", delegate, std::string("nokey"));
    ASSERT_EQ(delegate->answers.size(), 1u);  // synchronously
    EXPECT_FALSE(delegate->answers[0].found);

    // Without a delegate no answer is expected and no answer can be recorded.
    cache.queryDiskCacheForKey("http://example.test/none", nullptr, {});  // nothing to answer, nothing happens

    cache.queryDiskCacheForKey("http://example.test/missing", delegate, std::string("missing"));
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_FALSE(delegate->answers[1].found);
    EXPECT_EQ(delegate->answers[1].tag, "missing");
    EXPECT_TRUE(delegate->answers[1].onMainThread);

    // A file that is no image is not found either.
    writeFile(cache.cachePathForKey("http://example.test/text"), Data{'h', 'i'});
    // Bytes that do not decode as an image count as a miss.
    cache.queryDiskCacheForKey("http://example.test/text", delegate, {});
    ASSERT_TRUE(waitForAnswers(3));
    EXPECT_FALSE(delegate->answers[2].found);
}

// A file is written whole, by the program's one way of writing files: a
// name beside it that a temporary of a fixed name would need (held here by
// a folder) is no obstacle, and nothing else is left in the folder.
TEST_F(ImageCacheTest, AStoreReachesDiskWhateverLiesBesideItsFile) {
    const std::string key = "http://example.test/b.png";
    const fs::path file = cache.cachePathForKey(key);
    // The folder takes a name a fixed-name temporary could use, and the store must still land.
    const fs::path beside = file.string() + ".part";
    fs::create_directories(beside);
    const Data png = pngOfSize(2, 2);
    cache.storeImage(pictureOfSize(2, 2), png, key, true);
    ASSERT_TRUE(waitForFile(file));
    EXPECT_EQ(readFile(file), png);
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(cache.diskCachePath())) names.insert(entry.path());
    // Exactly the file and the folder remain, with no temporary left behind.
    EXPECT_EQ(names, (std::set<fs::path>{file, beside}));
}

// A null image, an empty key, or a disk copy wanted without bytes: none of these stores anything,
// not even in memory.
TEST_F(ImageCacheTest, StoresThatNeedMoreAreIgnoredAndMemoryOnlyStoresWriteNothing) {
    cache.storeImage(nullptr, pngOfSize(1, 1), "k1", true);
    cache.storeImage(pictureOfSize(1, 1), pngOfSize(1, 1), "", true);
    cache.storeImage(pictureOfSize(1, 1), std::nullopt, "k2", true);  // disk wanted, no bytes
    EXPECT_EQ(cache.imageFromKey("k1", false), nullptr);
    EXPECT_EQ(cache.imageFromKey("k2", false), nullptr);

    cache.storeImage(pictureOfSize(1, 1), std::nullopt, "k3", false);
    EXPECT_NE(cache.imageFromKey("k3", false), nullptr);
    // The loop runs so a queued disk write would have time to happen. An empty folder then shows
    // none was queued.
    RunLoop::main().runFor(50ms);
    EXPECT_TRUE(fs::is_empty(cache.diskCachePath()));
}

// imageFromKey reads disk only when its second argument is left at its default. A disk hit fills
// memory, so the same image returns after the file is deleted.
TEST_F(ImageCacheTest, ReadingFromDiskSynchronouslyFillsMemory) {
    writeFile(cache.cachePathForKey("k"), pngOfSize(4, 4));
    EXPECT_EQ(cache.imageFromKey("k", false), nullptr);
    auto image = cache.imageFromKey("k");
    ASSERT_NE(image, nullptr);
    fs::remove(cache.cachePathForKey("k"));
    EXPECT_EQ(cache.imageFromKey("k", false), image);

    // Removal clears memory as well as disk, so even a disk read then finds nothing.
    cache.removeImageForKey("k");
    EXPECT_EQ(cache.imageFromKey("k"), nullptr);
}

// Six days stays and eight goes. Exactly seven days is not checked.
TEST_F(ImageCacheTest, TerminationRemovesFilesOlderThanSevenDays) {
    const auto now = fs::file_time_type::clock::now();
    const struct {
        const char* key;
        std::chrono::seconds age;
        bool stays;
    } cases[] = {
        {"fresh", 0s, true},
        {"six days", 6 * 86400s, true},
        {"eight days", 8 * 86400s, false},
        {"a month", 30 * 86400s, false},
    };
    for (const auto& c : cases) {
        writeFile(cache.cachePathForKey(c.key), pngOfSize(1, 1));
        fs::last_write_time(cache.cachePathForKey(c.key), now - c.age);
    }
    // The checks right after the post require the cleanup to have finished by the time post
    // returns.
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(cache.cachePathForKey(c.key)), c.stays) << c.key;
}

TEST_F(ImageCacheTest, GoingToTheBackgroundEmptiesMemoryAndClearDiskEmptiesTheFolder) {
    cache.storeImage(pictureOfSize(1, 1), pngOfSize(1, 1), "k", true);
    ASSERT_TRUE(waitForFile(cache.cachePathForKey("k")));
    // Going to the background empties memory and leaves the file.
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(cache.imageFromKey("k", false), nullptr);
    cache.clearDisk();
    // clearDisk removes the files but keeps the folder.
    EXPECT_TRUE(fs::is_directory(cache.diskCachePath()));
    EXPECT_TRUE(fs::is_empty(cache.diskCachePath()));
}

}  // namespace
}  // namespace pv
