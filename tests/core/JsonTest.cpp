#include "core/json/Json.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(Json, TryParseGivesTheDocumentOrNothing)
{
    ASSERT_TRUE(json::tryParse(R"({"a": [1, "x"]})"));
    EXPECT_EQ(json::tryParse(R"({"a": [1, "x"]})")->object().value("a").toArray().size(), 2);
    EXPECT_TRUE(json::tryParse("[]")->isArray());
    for (const char *bad : {"", "{", "{a: 1}", "[1,]", "{\"a\": 1} trailing"})
        EXPECT_FALSE(json::tryParse(bad)) << bad;
}
