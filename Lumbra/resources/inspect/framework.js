// Lumbra's framework probe. Runs in the page's own world after a pick, where the page's
// framework keeps its bookkeeping on the DOM nodes, and leaves a function that names
// the framework, the components around the picked element (its own first) and the
// source of the nearest one that records it. The picker marks the element it chose.
window.__corvaneInspectFramework = () => {
  const MARK = "data-lumbra-picked";
  const element = document.querySelector(`[${MARK}]`);
  if (!element) return null;
  element.removeAttribute(MARK);
  const LIMIT = 8;

  const where = (file, line, column) =>
    file ? `${file}${line ? ":" + line : ""}${line && column ? ":" + column : ""}` : null;

  function react(node) {
    const key = Object.keys(node).find((name) => name.startsWith("__reactFiber$") || name.startsWith("__reactInternalInstance$"));
    if (!key) return null;
    const components = [];
    let source = null;
    for (let fiber = node[key]; fiber && components.length < LIMIT; fiber = fiber.return) {
      const type = fiber.type;
      if (typeof type !== "function" && typeof type !== "object") continue;
      const name = type && (type.displayName || type.name || type.render?.displayName || type.render?.name);
      if (!name) continue;
      components.push(name);
      const debug = fiber._debugSource;
      if (!source && debug) source = where(debug.fileName, debug.lineNumber, debug.columnNumber);
    }
    return { framework: "React", components, source };
  }

  function vue(node) {
    for (let at = node; at; at = at.parentElement) {
      let instance = at.__vueParentComponent;
      if (instance) {
        const components = [];
        let source = null;
        for (; instance && components.length < LIMIT; instance = instance.parent) {
          const type = instance.type || {};
          const name = type.name || type.__name || (type.__file || "").split("/").pop().replace(/\.vue$/, "");
          if (name) components.push(name);
          if (!source && type.__file) source = type.__file;
        }
        return { framework: "Vue", components, source };
      }
      if (at.__vue__) {
        const components = [];
        for (let vm = at.__vue__; vm && components.length < LIMIT; vm = vm.$parent) {
          const name = vm.$options?.name || vm.$options?._componentTag;
          if (name) components.push(name);
        }
        return { framework: "Vue", components, source: at.__vue__.$options?.__file || null };
      }
    }
    return null;
  }

  function svelte(node) {
    for (let at = node; at; at = at.parentElement) {
      const meta = at.__svelte_meta;
      if (meta?.loc) {
        const file = meta.loc.file || "";
        const name = file.split("/").pop().replace(/\.svelte$/, "");
        return { framework: "Svelte", components: name ? [name] : [], source: where(file, meta.loc.line, meta.loc.column) };
      }
    }
    return null;
  }

  function angular(node) {
    const ng = window.ng;
    if (!ng || typeof ng.getComponent !== "function") return null;
    const components = [];
    for (let at = node; at && components.length < LIMIT; at = at.parentElement) {
      const component = ng.getComponent(at);
      if (component?.constructor?.name) components.push(component.constructor.name);
    }
    return components.length ? { framework: "Angular", components, source: null } : null;
  }

  try {
    return react(element) || vue(element) || svelte(element) || angular(element);
  } catch (error) {
    return null;
  }
};
