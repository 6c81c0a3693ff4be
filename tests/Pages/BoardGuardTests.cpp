#include <gtest/gtest.h>

#include "Pages/BoardGuard.h"

namespace lumbra {
namespace {

TEST(BoardGuard, TextsAreFixed) {
    EXPECT_EQ(BoardGuard::stillCSS,
              "*,*::before,*::after{animation-delay:-1ms!important;animation-duration:1ms!important;"
              "animation-iteration-count:1!important;transition-duration:0s!important;transition-delay:0s!important;"
              "scroll-behavior:auto!important}");
    EXPECT_EQ(BoardGuard::stillCSS.size(), 217u);
    EXPECT_EQ(BoardGuard::tag(), "<script>" + BoardGuard::script + "</script>");
    EXPECT_EQ(&BoardGuard::tag(), &BoardGuard::tag());
    EXPECT_NE(BoardGuard::script.find(BoardGuard::stillCSS), std::string::npos);
    EXPECT_EQ(BoardGuard::script.find('\n'), std::string::npos);
}

TEST(BoardGuard, InsertionPoint) {
    const std::string& tag = BoardGuard::tag();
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
    };
    for (const auto& [html, expected] : cases) {
        std::string want = expected;
        want.replace(want.find('|'), 1, tag);
        EXPECT_EQ(BoardGuard::guarded(html), want) << html;
    }
    const std::string invalid = "<head>\xff\xfe<p>";
    EXPECT_EQ(BoardGuard::guarded(invalid), invalid);
}

}  // namespace
}  // namespace lumbra
