// Lumbra's element picker. Runs in an isolated world of the browser page; the app runs
// this whole file before every pick, so loading it again only keeps the picker it has.
//
// window.__corvaneInspect.pick({ ink, wash, onInk }) highlights the element under the
// pointer until the person clicks one (resolving with its description and its box in
// the visible page) or presses Esc (resolving with null). cancel() ends a pick in
// progress the same way as Esc.
(() => {
  if (window.__corvaneInspect) return;

  const MARK = "data-lumbra-picked";
  const TEXT_LIMIT = 160;
  const HTML_LIMIT = 600;
  const STYLE_NAMES = [
    "display", "position", "width", "height", "margin", "padding", "color", "background-color",
    "font-family", "font-size", "font-weight", "line-height", "border", "border-radius", "gap",
    "flex-direction", "justify-content", "align-items", "grid-template-columns", "box-shadow", "opacity",
  ];
  // Values that say nothing about an element: left out of its styles.
  const PLAIN = new Set(["none", "normal", "auto", "0px", "rgba(0, 0, 0, 0)", "static", "1"]);

  let current = null; // the pick in progress: { resolve, cleanup }

  const cssEscape = (text) => (window.CSS && CSS.escape ? CSS.escape(text) : text.replace(/[^\w-]/g, "\\$&"));

  function selectorOf(element) {
    const parts = [];
    for (let node = element; node && node.nodeType === 1 && parts.length < 5; node = node.parentElement) {
      if (node.id) {
        parts.unshift("#" + cssEscape(node.id));
        break;
      }
      let part = node.localName;
      const classes = [...node.classList].filter((name) => !name.startsWith("lumbra-")).slice(0, 2);
      if (classes.length) part += "." + classes.map(cssEscape).join(".");
      const parent = node.parentElement;
      if (parent) {
        const same = [...parent.children].filter((child) => child.localName === node.localName);
        if (same.length > 1) part += `:nth-of-type(${same.indexOf(node) + 1})`;
      }
      parts.unshift(part);
      if (node === document.body) break;
    }
    return parts.join(" > ");
  }

  function shortText(text, limit) {
    const flat = (text || "").replace(/\s+/g, " ").trim();
    return flat.length > limit ? flat.slice(0, limit - 1) + "\u2026" : flat;
  }

  function attributesOf(element) {
    return [...element.attributes]
      .filter((attribute) => attribute.name !== "class" && attribute.name !== "style" && attribute.name !== MARK)
      .slice(0, 12)
      .map((attribute) => `${attribute.name}="${shortText(attribute.value, 120).replace(/"/g, "'")}"`);
  }

  function stylesOf(element) {
    const computed = getComputedStyle(element);
    const out = [];
    for (const name of STYLE_NAMES) {
      const value = computed.getPropertyValue(name).trim();
      if (value && !PLAIN.has(value)) out.push(`${name}: ${value}`);
    }
    return out;
  }

  function paintsGround(style) {
    return style.backgroundColor !== "rgba(0, 0, 0, 0)" || style.backgroundImage !== "none";
  }

  function stageOf(element) {
    const style = getComputedStyle(element);
    const stage = {
      bare: !paintsGround(style),
      page: element === document.body || element === document.documentElement,
      fillsViewport: element.offsetWidth >= innerWidth && element.offsetHeight >= innerHeight,
      theme: document.querySelector('meta[name="color-scheme"]')?.content || "",
      inherited: {
        color: style.color,
        font: style.fontFamily,
        fontSize: style.fontSize,
        lineHeight: style.lineHeight,
        colorScheme: style.colorScheme,
      },
    };
    for (let node = element.parentElement; node; node = node.parentElement) {
      const around = getComputedStyle(node);
      if (!paintsGround(around)) continue;
      stage.surface = {
        tag: node.localName,
        classes: [...node.classList].join(" "),
        background: around.backgroundColor,
        backgroundImage: around.backgroundImage === "none" ? "" : around.backgroundImage,
        padding: around.padding,
        radius: around.borderRadius,
        border: around.borderStyle === "none" ? "" : around.border,
        shadow: around.boxShadow === "none" ? "" : around.boxShadow,
      };
      break;
    }
    for (let node = element; node && node !== document.documentElement; node = node.parentElement) {
      const overflow = getComputedStyle(node).overflowY;
      if ((overflow === "auto" || overflow === "scroll") && node.scrollHeight > node.clientHeight) {
        stage.scrolls = {
          node: node === element ? "itself" : selectorOf(node),
          box: node.clientHeight,
          content: node.scrollHeight,
        };
        break;
      }
    }
    return stage;
  }

  function describe(element) {
    const box = element.getBoundingClientRect();
    const html = element.outerHTML;
    return {
      dom: {
        tag: element.localName,
        selector: selectorOf(element),
        page: location.pathname + location.search,
        viewWidth: innerWidth,
        width: Math.round(box.width),
        height: Math.round(box.height),
        text: shortText(element.innerText, TEXT_LIMIT),
        attributes: attributesOf(element),
        classes: [...element.classList].join(" "),
        html: html.length > HTML_LIMIT ? html.slice(0, HTML_LIMIT - 1) + "\u2026" : html,
        styles: stylesOf(element),
        stage: stageOf(element),
      },
      x: box.left,
      y: box.top,
      width: box.width,
      height: box.height,
      viewWidth: innerWidth,
      viewHeight: innerHeight,
    };
  }

  function highlight(colors) {
    const box = document.createElement("div");
    const label = document.createElement("div");
    box.setAttribute("aria-hidden", "true");
    Object.assign(box.style, {
      position: "fixed", zIndex: "2147483647", pointerEvents: "none", boxSizing: "border-box",
      border: `2px solid ${colors.ink}`, background: colors.wash, borderRadius: "3px", display: "none",
    });
    Object.assign(label.style, {
      position: "absolute", left: "-2px", top: "-22px", padding: "2px 6px", borderRadius: "3px",
      background: colors.ink, color: colors.onInk, font: "600 11px/16px system-ui, sans-serif", whiteSpace: "nowrap",
    });
    box.appendChild(label);
    (document.body || document.documentElement).appendChild(box);
    return {
      show(element) {
        const rect = element.getBoundingClientRect();
        Object.assign(box.style, {
          display: "block", left: rect.left + "px", top: rect.top + "px",
          width: rect.width + "px", height: rect.height + "px",
        });
        label.textContent = `${element.localName} ${Math.round(rect.width)}\u00D7${Math.round(rect.height)}`;
        label.style.top = rect.top < 24 ? "100%" : "-22px";
      },
      remove() {
        box.remove();
      },
      owns(node) {
        return node === box || node === label;
      },
    };
  }

  function pick(options) {
    if (current) current.finish(null);
    const colors = {
      ink: String(options?.ink || "#F0B341"),
      wash: String(options?.wash || "rgba(240,179,65,0.12)"),
      onInk: String(options?.onInk || "#16181B"),
    };
    return new Promise((resolve) => {
      const overlay = highlight(colors);
      let hovered = null;
      const target = (event) => {
        const node = event.target;
        return node && node.nodeType === 1 && !overlay.owns(node) ? node : null;
      };
      // Only the person's own pointer and keys pick: the page can dispatch events too.
      const move = (event) => {
        if (!event.isTrusted) return;
        const node = target(event);
        if (node && node !== hovered) {
          hovered = node;
          overlay.show(node);
        }
      };
      const swallow = (event) => {
        event.preventDefault();
        event.stopPropagation();
        event.stopImmediatePropagation();
      };
      const click = (event) => {
        if (!event.isTrusted) return;
        const node = target(event) || hovered;
        swallow(event);
        if (!node) return;
        const answer = describe(node);
        document.querySelectorAll(`[${MARK}]`).forEach((old) => old.removeAttribute(MARK));
        node.setAttribute(MARK, "");
        finish(answer);
      };
      const key = (event) => {
        if (!event.isTrusted || event.key !== "Escape") return;
        swallow(event);
        finish(null);
      };
      const capture = { capture: true };
      const pressEvents = ["mousedown", "mouseup", "pointerdown", "pointerup"];
      function finish(answer) {
        removeEventListener("mousemove", move, capture);
        removeEventListener("click", click, capture);
        removeEventListener("keydown", key, capture);
        for (const name of pressEvents) removeEventListener(name, swallow, capture);
        overlay.remove();
        current = null;
        resolve(answer);
      }
      addEventListener("mousemove", move, capture);
      addEventListener("click", click, capture);
      addEventListener("keydown", key, capture);
      for (const name of pressEvents) addEventListener(name, swallow, capture);
      current = { finish };
    });
  }

  window.__corvaneInspect = {
    pick,
    cancel() {
      if (current) current.finish(null);
    },
  };
})();
