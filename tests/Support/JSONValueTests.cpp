#include <gtest/gtest.h>

#include "Support/JSONValue.h"

using lumbra::JSONValue;

TEST(JSONValue, ParsesAndWritesSortedCompactLines) {
    auto v = JSONValue::parse(R"({"z":{"b":1,"a":2},"c":3,"s":"a/b"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->line(), R"({"c":3,"s":"a/b","z":{"a":2,"b":1}})");
}
