// The local cache "weibo.sqlite": made from our schema on first use, rows
// written and read back across a close and reopen, the optimise count, the
// forced remake and drafts with their pictures.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "json/string_json_parsing.h"
#include "microblog/comment.h"
#include "microblog/db_connection.h"
#include "microblog/draft.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "platform/services/user_defaults.h"
#include "ui/graphics/image_context.h"
#include "sqlite/pv_database.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/write_block.h"

namespace pv {
namespace {

// Standard defaults are reset before and after each test and the shared database is closed in
// TearDown, so each test opens the cache anew; home_ outlives TearDown, since members are
// destroyed after it runs.
class CacheTest : public testing::Test {
protected:
    void SetUp() override { UserDefaults::resetStandard(); }
    void TearDown() override {
        DBConnection::closeDatabase();
        UserDefaults::resetStandard();
    }
    // The server double's timeline fixture parsed as a JSON array; the tests use entry 0 (status
    // 5000000000), entry 2 (with a place) and entry 4 (status 5000000004, a repost of 5000000000).
    static Array timeline() { return JSONValue(test::MicroblogServerDouble::fixture("timeline.json")).value().array(); }

    test::TempHome home_;
};

TEST_F(CacheTest, StatusesAndUsersSurviveAReopen) {
    // The cache file is made by the first write, not before.
    EXPECT_FALSE(std::filesystem::exists(DBConnection::path()));
    const Status repost(timeline()[4].dictionary());
    repost.insertDB();
    EXPECT_TRUE(std::filesystem::exists(DBConnection::path()));
    // Closing sends the reads below through a reopened file rather than the handle that wrote the
    // rows.
    DBConnection::closeDatabase();

    const auto back = Status::statusWithStatusId(repost.statusId);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, repost.text);
    EXPECT_EQ(back->createdAt, repost.createdAt);
    EXPECT_EQ(back->source, repost.source);
    EXPECT_EQ(back->sourceUrl, repost.sourceUrl);
    EXPECT_EQ(back->inReplyToStatusId, repost.inReplyToStatusId);
    // The status's user and the status it reposts are written with it and read back as nested
    // objects.
    ASSERT_TRUE(back->user);
    EXPECT_EQ(back->user->screenName, repost.user->screenName);
    EXPECT_EQ(back->user->description, repost.user->description);
    EXPECT_EQ(back->user->followersCount, repost.user->followersCount);
    EXPECT_EQ(back->user->profileLargeImageUrl, repost.user->profileLargeImageUrl);
    ASSERT_TRUE(back->retweetedStatus);
    EXPECT_EQ(back->retweetedStatus->statusId, 5000000000);
    EXPECT_EQ(back->retweetedStatus->user->screenName, "张三");

    const Status located(timeline()[2].dictionary());
    located.insertDB();
    const auto place = Status::statusWithStatusId(located.statusId);
    EXPECT_DOUBLE_EQ(place->longitude, 118.3);
    EXPECT_FALSE(place->retweetedStatus);

    EXPECT_TRUE(Status::isExists(5000000004));
    repost.deleteFromDB();
    EXPECT_FALSE(Status::isExists(5000000004));
    EXPECT_FALSE(Status::statusWithStatusId(42));

    // The user written with a status can be found by screen name; unknown names and ids give
    // nothing.
    const auto byName = User::userWithScreenName("张三");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->userId, "1864002");
    EXPECT_FALSE(User::userWithScreenName("nobody"));
    EXPECT_FALSE(User::userWithId(99));
}

// The named user written after the nameless one shows the cache still takes writes.
TEST_F(CacheTest, AUserWithoutIdIsNotWrittenAndNothingElseBreaks) {
    User nameless(Dictionary{{"screen_name", "x"}});
    nameless.updateDB();  // logged, not stored
    EXPECT_FALSE(User::userWithScreenName("x"));
    User named(Dictionary{{"id", 7}, {"screen_name", "y"}});
    named.updateDB();
    EXPECT_TRUE(User::userWithScreenName("y"));
}

// closeDatabase with no open handle leaves launchCount unset; closing an open handle stores 50
// when the count is missing and otherwise lowers it by one, so 3 becomes 2.
TEST_F(CacheTest, CloseOptimisesEveryFiftyFirstTime) {
    auto& defaults = UserDefaults::standard();
    DBConnection::closeDatabase();  // no handle: nothing
    EXPECT_TRUE(defaults.objectForKey("launchCount").isNull());
    DBConnection::getSharedDatabase();
    DBConnection::closeDatabase();
    EXPECT_EQ(defaults.integerForKey("launchCount"), 50);
    defaults.setObject("launchCount", 3);
    DBConnection::getSharedDatabase();
    DBConnection::closeDatabase();
    EXPECT_EQ(defaults.integerForKey("launchCount"), 2);
}

// deleteMessageCache removes the status and its user; after closing, a remake with false keeps the
// rows while one with true starts an empty cache.
TEST_F(CacheTest, DeleteMessageCacheEmptiesAndForcedRemakeStartsOver) {
    Status(timeline()[0].dictionary()).insertDB();
    DBConnection::deleteMessageCache();
    EXPECT_FALSE(Status::isExists(5000000000));
    EXPECT_FALSE(User::userWithId(1864002));

    Status(timeline()[0].dictionary()).insertDB();
    DBConnection::closeDatabase();
    DBConnection::createEditableCopyOfDatabaseIfNeeded(false);
    EXPECT_TRUE(Status::isExists(5000000000));
    DBConnection::closeDatabase();
    DBConnection::createEditableCopyOfDatabaseIfNeeded(true);
    EXPECT_FALSE(Status::isExists(5000000000));
}

// Reads the whole file as raw bytes.
std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Masks off type and special bits, leaving the nine permission bits to compare with owner read and
// write.
std::filesystem::perms modeOf(const std::filesystem::path& file) {
    return std::filesystem::status(file).permissions() & std::filesystem::perms::all;
}

// One way to damage the cache, with a name for failure messages.
struct CacheDamage {
    const char* what;
    std::function<std::string(std::string)> damage;  // the file's bytes, damaged
};

class DamagedCache : public CacheTest, public testing::WithParamInterface<CacheDamage> {};

// The full timeline is written and closed, then the file's bytes are replaced by their damaged
// form. The next write finds the damage, the file is kept unchanged as weibo.sqlite.damaged and
// logged, and a new cache takes the write, holding 5000000000 but not 5000000004. Both files must
// be readable and writable by the owner only.
TEST_P(DamagedCache, IsKeptAsideAndTheWriteThatFoundItGoesToANewCache) {
    for (const Value& status : timeline()) Status(status.dictionary()).insertDB();
    DBConnection::closeDatabase();
    const std::string damaged = GetParam().damage(bytesOf(DBConnection::path()));
    std::ofstream(DBConnection::path(), std::ios::binary | std::ios::trunc) << damaged;

    test::LogCapture log;
    Status(timeline()[0].dictionary()).insertDB();
    EXPECT_TRUE(Status::isExists(5000000000)) << GetParam().what;
    EXPECT_FALSE(Status::isExists(5000000004)) << "the new cache holds only the new write";
    const std::filesystem::path aside = DBConnection::path().string() + ".damaged";
    EXPECT_EQ(bytesOf(aside), damaged) << GetParam().what;
    EXPECT_TRUE(log.contains("it is kept as " + aside.string()));
    const auto privateFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    EXPECT_EQ(modeOf(aside), privateFile);
    EXPECT_EQ(modeOf(DBConnection::path()), privateFile);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedCache,
    testing::Values(CacheDamage{"random bytes", [](std::string bytes) {
                                    // Each byte is set from its index, for example index 1 gives
                                    // 7919 mod 251 = 138, so nothing of the header survives.
                                    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
                                    return bytes;
                                }},
                    CacheDamage{"truncated", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2 + 100); }},
                    CacheDamage{"header changed", [](std::string bytes) { return bytes.replace(0, 16, "Not a database!!"); }},
                    CacheDamage{"a table's page with an invalid type", [](std::string bytes) {
                                    // Page 2 (the users table) starts at the page size; its first
                                    // byte names the kind of page.
                                    const int pageSize = (static_cast<unsigned char>(bytes[16]) << 8) |
                                                         static_cast<unsigned char>(bytes[17]);
                                    // 0x7f matches no kind of page, so the file header still reads
                                    // while that table's page does not.
                                    bytes[pageSize] = 0x7f;
                                    return bytes;
                                }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A cache that cannot be written when it is first used is not kept open for
// reading only (writes would fail on that handle as long as it lives): it is
// used, and written, once it can be.
TEST_F(CacheTest, ACacheThatCannotBeWrittenIsUsedOnceItCanBe) {
    // The forced remake gives a cache that exists before the block is placed on it.
    DBConnection::createEditableCopyOfDatabaseIfNeeded(true);
    // Held in an optional so reset() lifts the block partway through the test.
    std::optional<test::WriteBlock> block(std::in_place, DBConnection::path());
    // holds() is false when neither way of blocking writes works for this user, and then there is
    // nothing to test.
    if (!block->holds()) GTEST_SKIP() << "this user can neither hold a file immutable nor be kept out by permissions";
    const Status status(timeline()[0].dictionary());
    status.insertDB();
    // While blocked the write is lost without an exception reaching the test.
    EXPECT_FALSE(Status::isExists(status.statusId));
    block.reset();
    status.insertDB();
    EXPECT_TRUE(Status::isExists(status.statusId));
}

// Another program's database at the cache's name is looked at before
// anything is written to it, and left as it was: not used, not changed.
TEST_F(CacheTest, AnotherProgramsDatabaseAtItsNameIsLeftAsItWas) {
    // The directory is made first so another database can be created at the cache's path.
    std::filesystem::create_directories(DBConnection::path().parent_path());
    {
        // The inner scope closes this handle before the file's bytes are read.
        PVDatabase other(DBConnection::path().string());
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.executeUpdate("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"));
    }
    const std::string before = bytesOf(DBConnection::path());
    test::LogCapture log;
    const Status status(timeline()[0].dictionary());
    status.insertDB();
    // The write is refused and logged with the foreign table's name, and the file's bytes stay the
    // same.
    EXPECT_FALSE(Status::isExists(status.statusId));
    EXPECT_TRUE(log.contains("weibo.sqlite is not the microblog cache (it holds the table notes)"));
    EXPECT_EQ(bytesOf(DBConnection::path()), before);
}

TEST_F(CacheTest, ANewCacheIsTheUsersAlone) {
    // A forced remake in an empty home makes the file, owner read and write only, holding no rows.
    DBConnection::createEditableCopyOfDatabaseIfNeeded(true);
    ASSERT_TRUE(std::filesystem::exists(DBConnection::path()));
    EXPECT_EQ(modeOf(DBConnection::path()), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(Status::isExists(5000000000));
}

TEST_F(CacheTest, StatementReadsDefaultsForNull) {
    // Each NULL column reads as the getter's empty value: no string, empty data, zero.
    auto s = DBConnection::statementWithQuery("SELECT NULL, NULL, NULL, 'x'");
    ASSERT_EQ(s->step(), SQLITE_ROW);
    EXPECT_FALSE(s->getString(0));
    EXPECT_TRUE(s->getData(1).empty());
    EXPECT_EQ(s->getInt32(2), 0);
    EXPECT_EQ(s->getString(3), "x");
    // The single-row query is done after one row.
    EXPECT_EQ(s->step(), SQLITE_DONE);
}

// Takes the image of an untouched 4 by 4 context, enough to give a draft a picture; the context is
// ended before returning.
UIImagePtr smallImage() {
    UIGraphicsBeginImageContext(CGSize{4, 4});
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Draft(3) sets draftType 3 and a 36-character draftId; a status id beyond 32 bits, a negative
// commentId and non-ASCII text must come back unchanged.
TEST_F(CacheTest, DraftsKeepTheirIdsAndPictureInTheCacheAndTheArchive) {
    Draft draft(3);
    EXPECT_EQ(draft.draftId.size(), 36u);
    draft.statusId = 5000000000123;
    draft.commentId = -7;
    draft.commentOrRetweet = true;
    draft.text = "草稿";
    draft.latitude = 39.9;
    const auto image = smallImage();
    ASSERT_TRUE(image);
    draft.setAttachmentImage(image);
    const Data jpeg = *draft.attachmentData();
    EXPECT_FALSE(jpeg.empty());
    // Setting the same image again gives the same JPEG bytes, which the byte comparisons below
    // rely on.
    draft.setAttachmentImage(image);
    EXPECT_EQ(*draft.attachmentData(), jpeg);
    draft.updateDB();
    DBConnection::closeDatabase();

    // After closing, the draft is read back from the reopened file through Draft's constructor
    // from a statement row.
    auto s = DBConnection::statementWithQuery("SELECT * FROM drafts");
    ASSERT_EQ(s->step(), SQLITE_ROW);
    const Draft back(*s);
    EXPECT_EQ(back.draftId, draft.draftId);
    EXPECT_EQ(back.draftType, 3);
    EXPECT_EQ(back.statusId, 5000000000123);
    EXPECT_EQ(back.commentId, -7);
    EXPECT_TRUE(back.commentOrRetweet);
    EXPECT_EQ(back.text, "草稿");
    EXPECT_EQ(*back.attachmentData(), jpeg);
    EXPECT_TRUE(back.attachmentImage());

    // The archive made by encodeWithCoder carries the ids and the JPEG as well.
    const Draft unarchived = Draft::initWithCoder(draft.encodeWithCoder());
    EXPECT_EQ(unarchived.draftId, draft.draftId);
    EXPECT_EQ(unarchived.statusId, draft.statusId);
    EXPECT_EQ(*unarchived.attachmentData(), jpeg);

    // A null image clears both the data and the image.
    draft.setAttachmentImage(nullptr);
    EXPECT_FALSE(draft.attachmentData());
    EXPECT_FALSE(draft.attachmentImage());
    // Updating and then deleting leaves the drafts table empty.
    draft.updateDB();
    draft.deleteFromDB();
    auto none = DBConnection::statementWithQuery("SELECT * FROM drafts");
    EXPECT_EQ(none->step(), SQLITE_DONE);
}

}  // namespace
}  // namespace pv
