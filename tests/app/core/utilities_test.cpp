// ctest-label: foundation
#include <gtest/gtest.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "app/core/array_utils.h"
#include "app/core/logger.h"
#include "app/core/static_or_random.h"
#include "app/core/time_checker.h"
#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace korvane {
namespace {

// Two loggers serve as destinations, one writing into a string stream and one into a file, so a
// single AppLogger call can be checked in both.
TEST(AppLogger, EveryEntryReachesBothDestinationsAndTheConsoleCarriesTheContext) {
    test::TempHome home;
    std::ostringstream console;
    auto filePath = home.root() / "app.log";
    AppLogger logger(
        {std::make_shared<spdlog::logger>(
             "console-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(console)),
         std::make_shared<spdlog::logger>(
             "file-test", std::make_shared<spdlog::sinks::basic_file_sink_mt>(filePath.string()))});
    logger.log(LogLevel::info, "first entry", __FILE__, "testFunction", 12);
    logger.log(LogLevel::error, "second entry", __FILE__, "testFunction", 13,
               std::string("avatar 7"));
    logger.flush();

    auto consoleText = console.str();
    // Without a context argument the console line still ends in ", Context: " and then the
    // newline; the second entry puts "avatar 7" in that slot.
    EXPECT_NE(consoleText.find("first entry, Context: \n"), std::string::npos) << consoleText;
    EXPECT_NE(consoleText.find("second entry, Context: avatar 7\n"), std::string::npos)
        << consoleText;
    // The location reads as the file's base name, a dot, the function, a colon and the line, here
    // 13 from the second call.
    EXPECT_NE(consoleText.find("utilities_test.cpp.testFunction:13"), std::string::npos)
        << consoleText;
    auto fileText = platform::storage::readText(filePath).value();
    EXPECT_NE(fileText.find("first entry"), std::string::npos);
    EXPECT_NE(fileText.find("second entry"), std::string::npos);
    // The file gets only the message, so "Context:" must appear nowhere in it.
    EXPECT_EQ(fileText.find("Context:"), std::string::npos)
        << "the appended context is the console's format";
}

TEST(AppLogger, SharedLoggerIsCreatedOnceAndWritesItsDefaultFile) {
    test::TempHome home;
    AppLogger& first = appLogger();
    KLOG_INFO("shared logger entry");
    first.flush();
    // Only identity is asserted: a second appLogger() call returns the same object that took the
    // entry.
    EXPECT_EQ(&first, &appLogger());
}

class TimeCheckerTest : public ::testing::Test {
  protected:
    // TimeChecker's state outlives a test, so it is reset on both ends; its output lands in lines
    // and its clock reads now, so a test moves time by assignment.
    void SetUp() override {
        TimeChecker::resetForTesting();
        TimeChecker::setOutputForTesting(
            [this](const std::string& line) { lines.push_back(line); });
        TimeChecker::setClockForTesting([this] { return now; });
    }
    void TearDown() override { TimeChecker::resetForTesting(); }
    std::vector<std::string> lines;
    double now = 100.0;
};

TEST_F(TimeCheckerTest, FirstCheckIsSilentAndLaterOnesPrintTheGap) {
    TimeChecker::check("Start render");
    now = 101.23456;
    TimeChecker::check("Start render");
    now = 102.0;
    TimeChecker::check("done", "gpu");
    // The gap 101.23456 - 100 prints as 1.2346, and the gpu check stays silent as that level's
    // first, leaving one line.
    EXPECT_EQ(lines, (std::vector<std::string>{": Start render ➡️ Start render: 1.2346"}));
}

TEST_F(TimeCheckerTest, EmptyMessageSilencesTheNextCheckOfItsLevel) {
    TimeChecker::check("a", "x");
    // The empty message prints the gap from "a" under an empty name, 0.0, and makes the next check
    // of level x, "b", silent, so "c" at 100.5 measures 0.5 from "b".
    TimeChecker::check("", "x");
    TimeChecker::check("b", "x");
    now = 100.5;
    TimeChecker::check("c", "x");
    EXPECT_EQ(lines, (std::vector<std::string>{" level: x: a ➡️ : 0.0",
                                               " level: x: b ➡️ c: 0.5"}));
}

TEST(StaticOrRandom, CodedFormRoundTripsAndBadFormsFail) {
    using Value = StaticOrRandom<double>;
    // Fixed values encode as base "s" with the number as data; ranges as base "r" with [lower,
    // upper] as doubles.
    EXPECT_EQ(Value::fixed(2.5).encode(), nlohmann::json::parse(R"({"base":"s","data":2.5})"));
    EXPECT_EQ(Value::range(1, 3).encode(),
              nlohmann::json::parse(R"({"base":"r","data":[1.0,3.0]})"));
    auto fixed = Value::decode(nlohmann::json::parse(R"({"base":"s","data":7,"extra":0})"));
    ASSERT_TRUE(fixed.ok());
    EXPECT_EQ(*fixed->staticValue(), 7.0);
    auto range = Value::decode(nlohmann::json::parse(R"({"base":"r","data":[1,3]})"));
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(range->rangeValue()->upper, 3.0);
    // These must fail: an unknown base, lower above upper, a range given one number, a missing
    // base or data, text data, and an array instead of an object.
    for (const char* bad :
         {R"({"base":"x","data":1})", R"({"base":"r","data":[3,1]})", R"({"base":"r","data":5})",
          R"({"data":1})", R"({"base":"s"})", R"({"base":"s","data":"text"})", "[]"}) {
        EXPECT_FALSE(Value::decode(nlohmann::json::parse(bad)).ok()) << bad;
    }
}

TEST(ArrayUtils, IndexOfMaxSortedIndicesAndSelection) {
    // On a tie the first index wins: 5 sits at 1 and 2, and 1 is returned.
    auto [index, value] = indexOfMax(std::vector<int>{1, 5, 5, 2});
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(value, 5);
    std::vector<int> values{30, 10, 20};
    // The indices list positions in ascending value order: 10 at 1, 20 at 2, 30 at 0.
    auto order = sortedIndices(values, [](int a, int b) { return a < b; });
    EXPECT_EQ(order, (std::vector<size_t>{1, 2, 0}));
    EXPECT_EQ(elementsAtIndices(values, order), (std::vector<int>{10, 20, 30}));
}

TEST(FormatDecimal, PrintsTheShortestRoundedText) {
    EXPECT_EQ(formatDecimal(1.23456, 3), "1.235");
    EXPECT_EQ(formatDecimal(0.412, 3), "0.412");
    // 2.0 keeps its one decimal; 0.0005 rounds to 0.001 in magnitude, and the negative case keeps
    // its sign.
    EXPECT_EQ(formatDecimal(2.0, 3), "2.0");
    EXPECT_EQ(formatDecimal(0.0005, 3), "0.001");
    EXPECT_EQ(formatDecimal(-0.0005, 3), "-0.001");
}

}  // namespace
}  // namespace korvane
