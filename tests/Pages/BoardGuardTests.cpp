/*
 * Checks where a guard script is put into a board's HTML and what that script does once it runs.
 * The first two tests compare strings alone: the fixed CSS, the tag built around the script, and
 * the spot where the tag is inserted. The last test writes the script and a JavaScript harness to
 * a temporary folder, runs them in Node through GLib and compares the JSON that comes back. The
 * harness runs the script twice, as a desktop and as a phone, with new fake globals each time, so
 * neither run sees what the other changed.
 */
#include <glib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "Pages/BoardGuard.h"
#include "Support/JSONValue.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

TEST(BoardGuard, TextsAreFixed) {
    EXPECT_EQ(BoardGuard::stillCSS,
              "*,*::before,*::after{animation-delay:-1ms!important;animation-duration:1ms!important;"
              "animation-iteration-count:1!important;transition-duration:0s!important;transition-delay:0s!important;"
              "scroll-behavior:auto!important}");
    EXPECT_EQ(BoardGuard::stillCSS.size(), 217u);
    EXPECT_EQ(BoardGuard::tag(), "<script>" + BoardGuard::script + "</script>");
    // Comparing addresses shows that tag() hands out a reference to one stored string, so a caller
    // can keep the reference, as the next test does.
    EXPECT_EQ(&BoardGuard::tag(), &BoardGuard::tag());
    EXPECT_NE(BoardGuard::script.find(BoardGuard::stillCSS), std::string::npos);
    // The script is a single line, so inserting its tag leaves the line numbers of the board's own
    // HTML as they were.
    EXPECT_EQ(BoardGuard::script.find('\n'), std::string::npos);
}

TEST(BoardGuard, InsertionPoint) {
    const std::string& tag = BoardGuard::tag();
    // The bar in each second text marks where the tag has to land: after the first head tag, else
    // after a doctype that only white space precedes, else at the very start. The search is
    // textual, so a head tag inside a comment counts, while <header> does not. HTML that already
    // holds the tag gets another one. The two NUL cases pass an explicit length, because a string
    // built from a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<!DOCTYPE html><html><head><title>x</title>", "<!DOCTYPE html><html><head>|<title>x</title>"},
        {"<!doctype html>\n<body>hi", "<!doctype html>|\n<body>hi"},
        {"  \n<!DocType html><p>", "  \n<!DocType html>|<p>"},
        {"<!-- c --><!doctype html><p>", "|<!-- c --><!doctype html><p>"},
        {"<HEAD class=\"a\">x", "<HEAD class=\"a\">|x"},
        {"<header>x</header>", "|<header>x</header>"},
        {"<head\n  lang=\"en\"\n>x", "<head\n  lang=\"en\"\n>|x"},
        {"<!-- <head> --><head>", "<!-- <head>| --><head>"},
        {"", "|"},
        {"<head>" + tag, "<head>|" + tag},
        // A NUL byte is valid UTF-8: the board is guarded like any other.
        {std::string("<head>a\0b", 9), std::string("<head>|a\0b", 10)},
        {std::string("x\0<head>y", 9), std::string("x\0<head>|y", 10)},
    };
    for (const auto& [html, expected] : cases) {
        std::string want = expected;
        // Only the first bar is replaced. That matters for the case that has the whole script
        // after its bar, since the script may hold bars of its own.
        want.replace(want.find('|'), 1, tag);
        EXPECT_EQ(BoardGuard::guarded(html), want) << html;
    }
    // The bytes FF and FE never occur in valid UTF-8. Such a text comes back unchanged, without
    // the tag, although it has a head.
    const std::string invalid = "<head>\xff\xfe<p>";
    EXPECT_EQ(BoardGuard::guarded(invalid), invalid);
}

// Runs the guard script in Node against a small stand-in of the browser's globals and
// reports what each block did.
constexpr std::string_view harness = R"JS(
const script = require("fs").readFileSync(process.argv[2], "utf8");
function run(phone) {
  let now = 0;
  const events = {}, documentEvents = {}, appended = [], frames = [], created = [];
  function HTMLCanvasElement() {}
  HTMLCanvasElement.prototype.getContext = function (kind, options) { created.push([kind, options]); return { kind }; };
  const video = { autoplay: true, paused: false, pause() { this.paused = true; } };
  const window = {
    devicePixelRatio: 2,
    matchMedia: (query) => ({ matches: query === "(pointer: coarse)" ? phone : false, builtIn: true }),
    requestAnimationFrame: (callback) => frames.push(callback),
    addEventListener: (name, listener) => { events[name] = listener; },
  };
  const document = {
    head: { appendChild: (element) => appended.push(element) },
    createElement: (tag) => ({ tag }),
    addEventListener: (name, listener) => { documentEvents[name] = listener; },
    querySelectorAll: (selector) => (selector === "video" ? [video] : []),
  };
  new Function("window", "document", "screen", "performance", "HTMLCanvasElement", script)(
    window, document, { width: phone ? 400 : 1440, height: 900 }, { now: () => now }, HTMLCanvasElement);
  const canvas = new HTMLCanvasElement();
  const report = { ratio: window.devicePixelRatio };
  if (phone) {
    const stub = canvas.getContext("2d");
    stub.width = 5;
    report.stub = stub.fill().anything.deeper() === stub && +stub === 0;
    report.webgl = canvas.getContext("webgl");
    report.created = created.length;
    return report;
  }
  canvas.getContext("2d");
  canvas.getContext("2d", { alpha: false });
  const options = { antialias: true };
  canvas.getContext("webgl", options);
  report.created = created.slice(0, 2);
  report.webglUnchanged = created[2][1] === options;
  const reduce = window.matchMedia("(PREFERS-REDUCED-MOTION: reduce)");
  report.reduce = reduce.matches;
  report.noPreference = window.matchMedia("(prefers-reduced-motion:no-preference)").matches;
  report.listeners = reduce.addListener() === undefined && reduce.dispatchEvent() === false && reduce.onchange === null;
  report.other = window.matchMedia("(min-width: 10px)").builtIn === true;
  report.before = window.requestAnimationFrame(() => {});
  now = 100;
  events.load();
  now = 899;
  report.soon = window.requestAnimationFrame(() => {});
  now = 900;
  report.late = window.requestAnimationFrame(() => {});
  report.frames = frames.length;
  report.style = appended.map((element) => [element.tag, element.textContent]);
  documentEvents.DOMContentLoaded();
  report.video = [video.autoplay, video.paused];
  return report;
}
console.log(JSON.stringify({ desktop: run(false), phone: run(true) }));
)JS";

TEST(BoardGuard, ScriptTamesThePage) {
    gchar* node = g_find_program_in_path("node");
    // A machine without Node skips the test instead of failing it.
    if (!node) GTEST_SKIP() << "node is not installed";
    test::TempDir folder;
    const std::string scriptFile = (folder.path() / "guard.js").string();
    const std::string harnessFile = (folder.path() / "harness.js").string();
    // Each stream is a temporary that closes at the end of its statement, so both files are fully
    // written before Node opens them.
    std::ofstream(scriptFile) << BoardGuard::script;
    std::ofstream(harnessFile) << harness;

    // Node sees the harness as its program and the guard script as process.argv[2]. The array
    // borrows the buffers of the two named strings, which have to outlive the call, and it must
    // end with a null pointer.
    gchar* argv[] = {node, const_cast<gchar*>(harnessFile.c_str()), const_cast<gchar*>(scriptFile.c_str()), nullptr};
    gchar* output = nullptr;
    gchar* errors = nullptr;
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &output, &errors, &status, nullptr));
    // GLib allocated both outputs, so they are copied before being freed. The error text is still
    // needed for the message below.
    std::string report = output ? output : "";
    std::string problems = errors ? errors : "";
    g_free(output);
    g_free(errors);
    g_free(node);
    // A successful spawn only means that Node ran. An exception in the guard script or the harness
    // shows up here as a non-zero exit, with Node's error output as the message.
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << problems;

    auto result = JSONValue::parse(report);
    ASSERT_TRUE(result) << report;
    // The fake requestAnimationFrame returns the new length of its list, so 1 and 2 are calls that
    // got through. The load event fires at 100 ms: a request at 899 ms passes, while one at 900
    // ms, 800 ms after the load, gets 0 and adds no frame. Whether the webgl options are the same
    // object is tested inside the harness, because JSON can't express identity.
    EXPECT_EQ((*result)["desktop"],
              JSONValue::object({{"ratio", 1},
                                 {"created", JSONValue::array({JSONValue::array({"2d", JSONValue::object({{"willReadFrequently", true}})}),
                                                               JSONValue::array({"2d", JSONValue::object({{"alpha", false},
                                                                                                          {"willReadFrequently", true}})})})},
                                 {"webglUnchanged", true},
                                 {"reduce", true},
                                 {"noPreference", false},
                                 {"listeners", true},
                                 {"other", true},
                                 {"before", 1},
                                 {"soon", 2},
                                 {"late", 0},
                                 {"frames", 2},
                                 {"style", JSONValue::array({JSONValue::array({"style", BoardGuard::stillCSS})})},
                                 {"video", JSONValue::array({false, true})}}));
    // On the phone the real getContext is never reached, so nothing is created: "2d" yields a stub
    // that accepts any chain of calls and converts to 0, and "webgl" yields null. An undefined
    // result would fail too, as JSON.stringify would leave the key out.
    EXPECT_EQ((*result)["phone"],
              JSONValue::object({{"ratio", 1}, {"stub", true}, {"webgl", nullptr}, {"created", 0}}));
}

}  // namespace
}  // namespace lumbra
