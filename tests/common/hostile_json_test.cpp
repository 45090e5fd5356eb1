// The one JSON reader against hostile text: nesting past the bound is refused before anything
// walks it, the deepest value it reads survives every walk on a small worker stack, and wide
// text costs time in proportion to its size, and the memory a text will take is known before it
// is read.
#include "common/json.h"
#include "common/json_writer.h"
#include "support/hostile_corpus.h"

#include <ctime>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace evrelle;
using evrelle::testing::Nesting;
using evrelle::testing::nested;

TEST(HostileJson, NestingPastTheBoundIsRefused) {
    struct Case {
        int depth;
        int max_depth;
        bool read;
    };
    const Case cases[] = {
        {0, 0, true},
        {1, 0, false},
        {1, MAX_JSON_DEPTH, true},
        {MAX_JSON_DEPTH, MAX_JSON_DEPTH, true},
        {MAX_JSON_DEPTH + 1, MAX_JSON_DEPTH, false},
        {100'000, MAX_JSON_DEPTH, false},
        // A reader of text that wraps records allows the levels it adds, and no more.
        {MAX_JSON_DEPTH + 2, MAX_JSON_DEPTH + 2, true},
        {MAX_JSON_DEPTH + 3, MAX_JSON_DEPTH + 2, false},
    };
    for (Nesting kind : {Nesting::ARRAYS, Nesting::OBJECTS, Nesting::MIXED}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << ", depth " << c.depth << " of " << c.max_depth);
            const std::string text = nested(c.depth, kind);
            EXPECT_EQ(parse_json(text, c.max_depth).has_value(), c.read);
            EXPECT_EQ(parse_ordered_json(text, c.max_depth).has_value(), c.read);
        }
    }
}

TEST(HostileJson, KeptCorpusTexts) {
    // Files named deep-* nest past any bound the reader may choose; the others only look deep.
    const auto files = evrelle::testing::hostile_files(QStringLiteral("json"));
    ASSERT_FALSE(files.empty());
    for (const auto& [name, bytes] : files) {
        const bool deep = name.startsWith(QLatin1String("deep-"));
        const std::string_view text(bytes.constData(), size_t(bytes.size()));
        EXPECT_EQ(parse_json(text).has_value(), !deep) << name.toStdString();
        EXPECT_EQ(parse_ordered_json(text).has_value(), !deep) << name.toStdString();
    }
}

TEST(HostileJson, DeepestReadableValueSurvivesEveryWalkOnASmallStack) {
    // The bound plus the two levels a record wraps around its entries, walked on a thread with
    // 512 KiB of stack, the least a worker gets by default on the systems the program runs on.
    const int depth = MAX_JSON_DEPTH + 2;
    const std::string text = nested(depth - 2, Nesting::MIXED, "[\"é\",1.5,-2,true,null,{}]");
    bool read = false, copied = false, rewritten = false, ordered_rewritten = false, converted = false;
    QThread* worker = QThread::create([&] {
        const std::optional<Json> value = parse_json(text, depth);
        read = value.has_value();
        if (!read) return;
        const Json copy = *value;
        copied = copy == *value;
        rewritten = parse_json(encoded(*value), depth) == value;
        const OrderedJson ordered = to_ordered(*value);
        converted = to_sorted(ordered) == *value;
        ordered_rewritten = parse_ordered_json(write_json(ordered, JsonStyle::ordinary()), depth) == ordered;
    });
    worker->setStackSize(512 * 1024);
    worker->start();
    ASSERT_TRUE(worker->wait(60'000));
    delete worker;
    EXPECT_TRUE(read);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(rewritten);
    EXPECT_TRUE(converted);
    EXPECT_TRUE(ordered_rewritten);
}

TEST(HostileJson, OrderedReaderKeepsTextOrderAndTheLastValueOfARepeatedKey) {
    // Wide enough that repeats are found through the index of a wide object, too.
    std::string text = "{";
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string((i * 7919) % 1000));
    for (const std::string& key : keys) text += "\"" + key + "\":0,";
    text += "\"" + keys[1] + "\":\"early\",\"" + keys[30] + "\":\"late\"}";

    const std::optional<OrderedJson> ordered = parse_ordered_json(text);
    ASSERT_TRUE(ordered);
    std::vector<std::string> order;
    for (auto it = ordered->begin(); it != ordered->end(); ++it) order.push_back(it.key());
    EXPECT_EQ(order, keys);
    EXPECT_EQ((*ordered)[keys[1]], "early");
    EXPECT_EQ((*ordered)[keys[30]], "late");
    EXPECT_EQ(to_sorted(*ordered), parse_json(text));
}

TEST(HostileJson, WideTextCostsTimeInProportionToItsSize) {
    // Each would take minutes with a step that compares every member with every earlier one.
    const int members = 200'000;
    std::string object = "{", list = "[";
    for (int i = 0; i < members; ++i) {
        object += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
        list += i ? ",0" : "0";
    }
    object += '}';
    list += ']';

    // CPU time of this thread, so a busy machine does not fail a cost that is only slow to wait for.
    const auto cpu_ms = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
    };
    const long long started = cpu_ms();
    const std::optional<OrderedJson> ordered = parse_ordered_json(object);
    const std::optional<Json> sorted = parse_json(object);
    ASSERT_TRUE(ordered && sorted);
    EXPECT_EQ(ordered->size(), size_t(members));
    EXPECT_EQ(ordered->begin().key(), "0");
    EXPECT_EQ(to_ordered(*sorted).size(), size_t(members));
    EXPECT_EQ(parse_json(list)->size(), size_t(members));
    EXPECT_LT(cpu_ms() - started, 20'000);
}

TEST(HostileJson, RefusalsSayWhereTheTextStopsBeingJson) {
    struct Case {
        std::string text;
        int max_depth;
        qsizetype line, column;
    };
    const Case cases[] = {
        {"", MAX_JSON_DEPTH, 1, 1},
        {"[1, 2,]", MAX_JSON_DEPTH, 1, 7},
        {"{\"a\": 1", MAX_JSON_DEPTH, 1, 8},
        // Columns count characters, not bytes; lines count line feeds.
        {"[\"é😀\",\n \"ß\" x]", MAX_JSON_DEPTH, 2, 6},
        {"[1] 2", MAX_JSON_DEPTH, 1, 5},
        // An unexpected token is pointed at where it begins, not where the reader finished it.
        {"{\"lexiconVersion\": \"e\" \"x\",}", MAX_JSON_DEPTH, 1, 24},
        {"{\"a\": 1 234}", MAX_JSON_DEPTH, 1, 9},
        {"{\"a\": true false}", MAX_JSON_DEPTH, 1, 12},
        {"{\"a\": [1, 2] \"\\\"é\"}", MAX_JSON_DEPTH, 1, 14},
        {"[1, tru]", MAX_JSON_DEPTH, 1, 5},
        {"[truex]", MAX_JSON_DEPTH, 1, 6},
        {"[-x]", MAX_JSON_DEPTH, 1, 2},
        {"{\"a\": \"abc", MAX_JSON_DEPTH, 1, 7},
        {"[\"ab\ncd\"]", MAX_JSON_DEPTH, 1, 2},
        // Nesting past the bound is refused where the level too many opens, strings skipped.
        {"[\"[[[\", [[]]]", 2, 1, 10},
        {nested(300, Nesting::MIXED), MAX_JSON_DEPTH, 1, 1 + 128 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        JsonTextPosition sorted, ordered;
        EXPECT_FALSE(parse_json(c.text, c.max_depth, &sorted));
        EXPECT_FALSE(parse_ordered_json(c.text, c.max_depth, &ordered));
        EXPECT_EQ(sorted.line, c.line);
        EXPECT_EQ(sorted.column, c.column);
        EXPECT_EQ(ordered.column, sorted.column);
    }
}

#if defined(__GLIBC__)
TEST(HostileJson, MemoryEstimateCoversWhatTheReadValueTakes) {
    // Never below what the value really takes, or a reader that trusts it holds more than its
    // bound allows; not far above, or records of ordinary shape would be refused.
    const auto many = [](int count, const std::function<std::string(int)>& item, const char* open, const char* close) {
        std::string text = open;
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + item(i);
        return text + close;
    };
    const std::string sentence = "It was the best of times, it was the worst of times, said nobody at all.";
    struct Case {
        const char* shape;
        std::string text;
    } cases[] = {
        {"list of zeros", many(100'000, [](int) { return "0"; }, "[", "]")},
        {"list of zeros, room to spare", many(65'537, [](int) { return "0"; }, "[", "]")},
        {"object of one-digit members", many(100'000, [](int i) { return "\"" + std::to_string(i) + "\":0"; }, "{", "}")},
        {"long keys", many(20'000, [&](int i) { return "\"" + std::to_string(i) + sentence + "\":true"; }, "{", "}")},
        {"runs of one letter", many(50'000, [](int) { return R"({"text":"a"})"; }, "[", "]")},
        {"long strings", many(20'000, [&](int) { return "\"" + sentence + sentence + "\""; }, "[", "]")},
        {"escaped strings", many(20'000, [](int) { return R"("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\"\n")"; }, "[", "]")},
        {"paragraphs", many(5'000, [&](int i) {
             return R"({"id":"4d1f3c52-7a0e-4c1b-9a43-)" + std::to_string(100'000'000'000 + i) +
                    R"(","paragraph":{"align":"left","indent":1.5},"runs":[{"text":")" + sentence +
                    R"("},{"italic":true,"text":"a"}],"type":"paragraph"})";
         }, "[", "]")},
        {"nested lists", many(20'000, [](int) { return "[[[],[1]],{\"a\":[null]}]"; }, "[", "]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const auto held = [] {
            const struct mallinfo2 info = mallinfo2();
            return qsizetype(info.uordblks + info.hblkhd);
        };
        const qsizetype before = held();
        const std::optional<Json> value = parse_json(c.text);
        const qsizetype taken = held() - before;
        ASSERT_TRUE(value);
        const qsizetype estimate = json_memory_estimate(c.text);
        EXPECT_GE(estimate, taken);
        EXPECT_LE(estimate, 2 * taken);
    }
}
#endif
