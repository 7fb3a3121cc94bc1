// Signing a typical REST call, and reading a 200-status timeline into
// models beside the JSON reader alone on the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "json/string_json_parsing.h"
#include "microblog/auth_mutable_url_request.h"
#include "microblog/status.h"

namespace {

// Builds a JSON array of count statuses. Each has its own id, its number in the text, and a nested
// user whose id cycles through 40 values (1864000 + i % 40), so user objects repeat as in a real
// timeline. CJK text, escaped quotes and entities go through the reader as they are. For count 0
// the result is just "[]".
std::string timelineJson(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        // The comma goes only before the second and later elements, which keeps the array valid
        // JSON.
        if (i) out += ",";
        // Ids start at 5000000000, above 4294967295, so every id needs more than 32 bits.
        const std::string id = std::to_string(5000000000LL + i);
        out += R"({"id":)" + id + R"(,"created_at":"Wed Nov 03 10:15:00 +0800 2010","text":"第)" + std::to_string(i) +
               R"(条微博，今天天气不错 &amp; 打了个免费电话 http://t.cn/abc","source":"<a href=\"http://t.example.com/app\" rel=\"nofollow\">微博客户端</a>","favorited":false,"truncated":false,"in_reply_to_status_id":"","in_reply_to_user_id":"","in_reply_to_screen_name":"","geo":null,"thumbnail_pic":"http://ww1.example.com/thumbnail/a.jpg","bmiddle_pic":"http://ww1.example.com/bmiddle/a.jpg","original_pic":"http://ww1.example.com/large/a.jpg","user":{"id":)" +
               std::to_string(1864000 + i % 40) +
               R"(,"screen_name":"用户名字","name":"Name","province":"11","city":"8","location":"北京 海淀区","description":"说话 &amp; 打电话","url":"http://blog.example.com/u","profile_image_url":"http://tp1.example.com/1864002/50/1","domain":"user","gender":"m","followers_count":120,"friends_count":88,"statuses_count":3012,"favourites_count":4,"created_at":"Tue Nov 02 12:30:45 +0800 2010","following":false,"verified":false,"allow_all_act_msg":false,"geo_enabled":false}})";
    }
    return out + "]";
}

// The function-local static builds the text once per process, on the first call, and both reading
// benchmarks then parse identical bytes.
const std::string& timeline() {
    static const std::string text = timelineJson(200);
    return text;
}

void BM_SignRequest(benchmark::State& state) {
    const pv::Url url = *pv::Url::parse(
        "http://api.t.sina.com.cn/statuses/friends.json?user_id=1864001&cursor=-1&count=200&source=4725190386");
    const pv::AuthConsumer consumer{"4725190386", "7c1e9a04b3f26d58e0a9c4b71d3f8e62"};
    pv::AuthToken token(std::string("5bbedcb7398ddaf09ac32a99c1c05e09"), std::string("0fabf4db4fc9e28984e52b5d08b5f9df"));
    token.setPin(std::string("482915"));
    for (auto _ : state) {
        // A fresh request is built each iteration from the same URL, consumer, token and fixed
        // trailing arguments, so every pass signs the same input and the timing includes
        // construction.
        pv::AuthMutableURLRequest request(url, consumer, token, std::nullopt, nullptr,
                                          "0C6B8A2E-7F51-4D2B-9E3A-1F6C5D4B3A29", "1290000000");
        // prepare() runs before signature() is read, and only that read is kept from being
        // optimised away.
        request.prepare();
        benchmark::DoNotOptimize(request.signature());
    }
}
BENCHMARK(BM_SignRequest);

void BM_ReadTimelineJsonOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto value = pv::JSONValue(timeline());
        benchmark::DoNotOptimize(value);
    }
    // Iterations times text size lets the report show bytes per second; both reading benchmarks
    // use the same text, so their throughputs compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * timeline().size()));
}
BENCHMARK(BM_ReadTimelineJsonOnly)->Unit(benchmark::kMicrosecond);

void BM_ReadTimelineIntoModels(benchmark::State& state) {
    for (auto _ : state) {
        // The only difference from the JSON-only benchmark is the model step below, so subtracting
        // the two figures gives the cost of building Status objects.
        const auto value = pv::JSONValue(timeline());
        std::vector<std::shared_ptr<pv::Status>> statuses;
        // 200 matches the element count timeline() generates, so the vector never reallocates.
        statuses.reserve(200);
        for (const pv::Value& element : value->array())
            statuses.push_back(pv::Status::statusWithJsonDictionary(element.dictionary()));
        benchmark::DoNotOptimize(statuses);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * timeline().size()));
}
BENCHMARK(BM_ReadTimelineIntoModels)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which parses the benchmark flags and runs the three registrations above.
BENCHMARK_MAIN();
