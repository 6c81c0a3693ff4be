#pragma once

// Pages whose scripts raise dialogs, for the browser's tests.

namespace lumbra::test {

// Raises dialogs without end in its inline script, so the page never finishes loading.
inline constexpr const char* loopingDialogsPage = R"html(<!doctype html><title>Loop</title><script>
    for (let i = 0; ; i++) { alert("alert " + i); confirm("confirm " + i); prompt("prompt " + i, "name " + i); }
    </script>)html";

// Asks again each time it has an answer, between other work; the answers are in `answers`.
inline constexpr const char* naggingDialogsPage = R"html(<!doctype html><title>Nagging</title><script>
    window.answers = [];
    const nag = () => { answers.push(confirm("confirm " + answers.length)); setTimeout(nag, 0); };
    addEventListener("load", () => setTimeout(nag, 0));
    </script>)html";

}  // namespace lumbra::test
