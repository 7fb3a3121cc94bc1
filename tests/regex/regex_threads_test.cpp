/*
 * Stress-tests the regex helpers from several threads. Eight threads each run matching, copying
 * replacement, in-place replacement and enumeration 150 times, each on its own expression and
 * subject. Meanwhile another thread keeps calling clearStringCache and postMemoryWarning. The
 * expected answers are computed before any thread starts. Every wrong answer bumps an atomic
 * counter, which must end at zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/memory_warning.h"
#include "regex/mutable_string_regex_additions.h"
#include "regex/string_regex_additions.h"

namespace pv {
namespace {

// One thread's expression, its subject, and the group-1 texts and replaced string expected for
// them.
struct Work {
    std::string regex;
    std::string subject;
    std::vector<std::string> matches;
    std::string replaced;
};

// Several threads matching different expressions on different strings, while
// another keeps emptying the cache, all get their own correct answers.
TEST(RegexThreads, SharedCacheGivesEachThreadItsOwnAnswers) {
    std::vector<Work> work;
    for (int t = 0; t < 8; ++t) {
        Work w;
        const std::string tag = "t" + std::to_string(t);
        w.regex = tag + "=(\\d+)";
        // Odd threads put 3000 / 30 + 1 = 101 pad characters before each match. Even threads put
        // 20 / 30 + 1 = 1.
        const std::size_t padding = t % 2 ? 3000 : 20;  // both buffer pools
        for (int i = 0; i < 30; ++i) {
            w.subject += std::string(padding / 30 + 1, i % 3 ? '.' : 'x') + tag + "=" + std::to_string(i * t) + "😀";
            w.matches.push_back(std::to_string(i * t));
        }
        // Computed single-threaded so the threads compare against a known answer.
        w.replaced = *stringByReplacingOccurrencesOfRegex(w.subject, w.regex, "#$1");
        work.push_back(std::move(w));
    }

    std::atomic<bool> running{true};
    std::atomic<int> failures{0};
    std::thread flusher([&] {
        while (running) {
            clearStringCache();
            postMemoryWarning();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (const Work& w : work) {
        threads.emplace_back([&w, &failures] {
            for (int round = 0; round < 150; ++round) {
                if (componentsMatchedByRegex(w.subject, w.regex, 1) != w.matches) ++failures;
                if (stringByReplacingOccurrencesOfRegex(w.subject, w.regex, "#$1") != w.replaced) ++failures;
                std::string copy = w.subject;
                // Each subject holds exactly 30 matches.
                if (replaceOccurrencesOfRegex(copy, w.regex, "#$1") != 30 || copy != w.replaced) ++failures;
                std::size_t seen = 0;
                enumerateStringsMatchedByRegex(w.subject, w.regex, [&](long, const std::string* s, const NSRange*, bool*) {
                    // Blocks run without the lock and may match themselves.
                    if (seen >= w.matches.size() || stringByMatching(s[0], "\\d+$") != w.matches[seen]) ++failures;
                    ++seen;
                });
                // Enumeration must visit every match exactly once.
                if (seen != w.matches.size()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    // The flusher is stopped only after all workers have joined, so it runs for the whole test.
    running = false;
    flusher.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace pv
