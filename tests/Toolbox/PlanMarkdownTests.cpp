// The plan editor's Markdown reader, the app's own script run in JavaScriptCore without a
// page or a display.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "Support/JSONValue.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

class PlanMarkdown : public testing::Test {
protected:
    void SetUp() override {
        context = jsc_context_new();
        auto script = readFile(std::filesystem::path(LUMBRA_SOURCE_DIR) / "Lumbra/resources/PlanEditor/markdown.js");
        ASSERT_FALSE(script.empty());
        run("var window = globalThis;");
        run(script);
    }
    void TearDown() override { g_object_unref(context); }

    std::string run(const std::string& code) {
        JSCValue* value = jsc_context_evaluate(context, code.c_str(), gssize(code.size()));
        if (auto* exception = jsc_context_get_exception(context)) {
            ADD_FAILURE() << jsc_exception_get_message(exception);
            jsc_context_clear_exception(context);
        }
        char* text = jsc_value_to_string(value);
        std::string result = text ? text : "";
        g_free(text);
        g_object_unref(value);
        return result;
    }
    std::string render(const std::string& markdown) {
        return run("window.planMarkdown.render(" + JSONValue(markdown).compact() + ")");
    }

    JSCContext* context = nullptr;
};

}  // namespace

// The reader sets code and link markup aside behind marks of its own; a plan's text that
// looks like such a mark is shown as it is, never as "undefined" or as a piece set aside.
TEST_F(PlanMarkdown, TextThatLooksLikeItsMarksIsShownAsText) {
    const std::string nul(1, '\0'), shown = "\xEF\xBF\xBD";  // U+FFFD, as a page shows a NUL
    struct Case {
        std::string markdown, html;
    } cases[] = {
        {"a" + nul + "5" + nul + "b", "<p>a" + shown + "5" + shown + "b</p>"},
        {"`x` " + nul + "0" + nul, "<p><code>x</code> " + shown + "0" + shown + "</p>"},
        {"[l](http://a) " + nul + "0" + nul + " " + nul + "1" + nul,
         "<p><a href=\"http://a\">l</a> " + shown + "0" + shown + " " + shown + "1" + shown + "</p>"},
        {"# " + nul + "0" + nul + " `c`", "<h1>" + shown + "0" + shown + " <code>c</code></h1>"},
        {"- [ ] `c` " + nul + "0" + nul,
         "<ul><li class=\"task\"><input type=\"checkbox\" data-line=\"0\" aria-label=\"Done\"><code>c</code> " + shown + "0" +
             shown + "</li></ul>"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.markdown), c.html) << JSONValue(c.markdown).compact();
}
