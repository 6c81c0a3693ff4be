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

// Raises an alert each time the last one is answered, between other work.
inline constexpr const char* naggingAlertsPage = R"html(<!doctype html><title>Alerts</title><script>
    window.alerted = 0;
    const nag = () => { alert("alert " + alerted++); setTimeout(nag, 0); };
    addEventListener("load", () => setTimeout(nag, 0));
    </script>)html";

// Asks to be printed as it loads, once loaded, and then every tenth of a second; the
// asks are counted in `printed`.
inline constexpr const char* printingPage = R"html(<!doctype html><title>Printing</title><script>
    window.printed = 0;
    const ask = () => { print(); printed++; };
    ask();
    addEventListener("load", () => { for (let i = 0; i < 5; i++) ask(); setInterval(ask, 100); });
    </script>)html";

}  // namespace lumbra::test
