// The theme the app sends its pages with "theme": the scheme ("light" or "dark") and the
// design tokens' colours in it by name, which the pages' style sheets read as custom
// properties ("--ground", "--textMuted"…).
(function () {
  "use strict";
  window.corvaneTheme = Object.freeze({
    apply: function (payload) {
      const root = document.documentElement;
      root.dataset.scheme = payload.scheme === "dark" ? "dark" : "light";
      const colors = payload.colors && typeof payload.colors === "object" ? payload.colors : {};
      Object.keys(colors).forEach(function (name) {
        if (/^[A-Za-z]+$/.test(name) && typeof colors[name] === "string") root.style.setProperty("--" + name, colors[name]);
      });
    },
  });
})();
