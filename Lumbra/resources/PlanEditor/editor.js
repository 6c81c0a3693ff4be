// The plan editor page. The app sends "theme" and "plan.show"; the page shows the plan as
// a document or as its Markdown, and reports every edit with the whole text
// ("plan.edit", stamped with the key presses it had handled by then), asks for copies
// ("plan.copy") and hands links to the app ("plan.open") instead of following them.
// "plan.settle" asks the page to answer ("plan.settled") once it has handled as many key
// presses as the app gave it, so that the app has heard of every edit they made, and can
// tell them from the edits of keys typed since. "plan.count" starts the count of this
// load: the app sends it when the page says it is ready and counts from there too.
(function () {
  "use strict";
  const bridge = window.corvaneBridge;
  const documentView = document.getElementById("document");
  const source = document.getElementById("source");
  const empty = document.getElementById("empty");
  const shown = { key: null, text: "", markdown: false, locked: false };
  // Key presses handled since "plan.count" (since the page loaded, before it), counted
  // before anything else sees them, and the count it named (null before it came).
  let keys = 0;
  let count = null;

  function edited(text) {
    shown.text = text;
    bridge.post("plan.edit", { text: text, count: count, keys: keys });
  }

  function showDocument() {
    documentView.innerHTML = window.planMarkdown.render(shown.text);
    documentView.querySelectorAll("li.task input").forEach(function (box) { box.disabled = shown.locked; });
  }

  function show(payload) {
    if (typeof payload.text !== "string") return;
    const samePlan = payload.key === shown.key;
    const toMarkdown = payload.markdown === true && (!shown.markdown || !samePlan);
    shown.key = typeof payload.key === "string" ? payload.key : null;
    shown.markdown = payload.markdown === true;
    shown.locked = payload.locked === true;
    // What the person is typing comes back from the file unchanged; leave the field alone.
    const typing = samePlan && shown.markdown && !source.hidden && source.value === payload.text;
    shown.text = payload.text;
    if (!shown.markdown && document.activeElement === source) source.blur();
    source.hidden = !shown.markdown;
    source.readOnly = shown.locked;
    documentView.hidden = shown.markdown;
    empty.hidden = shown.markdown || shown.text.trim() !== "";
    // The field always holds the current text, so no key can write an older one back.
    if (!typing) {
      const start = source.selectionStart;
      const end = source.selectionEnd;
      source.value = shown.text;
      if (samePlan) source.setSelectionRange(Math.min(start, source.value.length), Math.min(end, source.value.length));
    }
    if (!shown.markdown) {
      const scroll = window.scrollY;
      showDocument();
      if (samePlan) window.scrollTo(0, scroll);
    }
    document.body.dataset.mode = shown.markdown ? "markdown" : "document";
    // Switched to the Markdown, the person types on at its end.
    if (toMarkdown) {
      source.focus();
      source.setSelectionRange(source.value.length, source.value.length);
    }
  }

  source.addEventListener("input", function () {
    if (!shown.locked) edited(source.value);
  });

  // Tab indents in the Markdown instead of leaving the field.
  source.addEventListener("keydown", function (event) {
    if (event.key !== "Tab" || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey || shown.locked) return;
    event.preventDefault();
    document.execCommand("insertText", false, "  ");
  });

  documentView.addEventListener("change", function (event) {
    const box = event.target;
    if (!(box instanceof HTMLInputElement) || box.type !== "checkbox" || shown.locked) return;
    const lines = shown.text.split("\n");
    const index = Number(box.dataset.line);
    if (!(index >= 0 && index < lines.length)) return;
    lines[index] = lines[index].replace(/\[([ xX])\]/, box.checked ? "[x]" : "[ ]");
    edited(lines.join("\n"));
  });

  documentView.addEventListener("click", function (event) {
    const copy = event.target.closest("button.copy");
    if (copy) {
      event.preventDefault();
      const code = copy.parentElement.querySelector("code");
      bridge.post("plan.copy", { text: code ? code.textContent : "" });
      copy.textContent = "Copied";
      setTimeout(function () { copy.textContent = "Copy"; }, 1200);
    }
  });

  // Links never navigate the page: the app decides what opens them.
  document.addEventListener("click", function (event) {
    const link = event.target.closest && event.target.closest("a[href]");
    if (!link) return;
    event.preventDefault();
    bridge.post("plan.open", { href: link.getAttribute("href") });
  });

  let settling = [];

  // A question about another count is about keys this page can't count: answered at once.
  function isDue(asked) { return asked.count !== count || asked.keys <= keys; }

  function settle() {
    const due = settling.filter(isDue);
    settling = settling.filter(function (asked) { return !isDue(asked); });
    due.forEach(function (asked) { bridge.post("plan.settled", { request: asked.request }); });
  }

  window.addEventListener("keydown", function () {
    keys += 1;
    // Answered after the key has done its work and its edit has been reported.
    if (settling.length) setTimeout(settle, 0);
  }, true);

  bridge.on("plan.settle", function (payload) {
    if (typeof payload.request !== "string" || typeof payload.keys !== "number" || typeof payload.count !== "number") return;
    settling.push({ request: payload.request, count: payload.count, keys: payload.keys });
    settle();
  });

  bridge.on("plan.count", function (payload) {
    if (typeof payload.count !== "number") return;
    count = payload.count;
    keys = 0;
  });

  bridge.on("theme", window.corvaneTheme.apply);
  bridge.on("plan.show", show);

  showDocument();
  empty.hidden = false;
  bridge.ready("plan-editor", 1);
})();
