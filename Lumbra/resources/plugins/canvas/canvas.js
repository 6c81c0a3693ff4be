// The canvas page: lays out a canvas's boards side by side, zooms and pans, and keeps
// the person's marks (pen strokes, notes, comments) drawn over the boards. It talks to
// the app only through corvaneBridge (see /_shared/bridge.js).
(function () {
  "use strict";
  const bridge = window.corvaneBridge;
  const viewport = document.getElementById("viewport");
  const stage = document.getElementById("stage");
  const empty = document.getElementById("empty");
  const svgNS = "http://www.w3.org/2000/svg";
  const GAP = 96;          // between boards, in board pixels
  const MARGIN = 64;       // around the boards when fitting
  const LABEL = 28;        // room for a board's label above it
  const MIN_ZOOM = 0.05;
  const MAX_ZOOM = 4;
  const TOOLS = ["hand", "pen", "note", "comment"];
  const INKS = ["red", "yellow", "blue", "green"];

  const state = {
    base: "",
    boards: [],            // {file, name, width, height, modified, revision, x, element parts}
    zoom: 1,
    panX: 0,
    panY: 0,
    fitting: true,          // the view follows the boards' extent until the person zooms
    tool: "hand",
    ink: "red",
    marks: [],              // {id, kind, file, board, color, text, n, x, y, element, points, sent}
    covers: [],
    threads: [],
    threadsShown: false,
    saved: null,            // the view before an "annotate.frame"
    nextID: 1,
  };

  // ---- view ----

  function applyView() {
    stage.style.transform = "translate(" + state.panX + "px," + state.panY + "px) scale(" + state.zoom + ")";
    // Labels keep their size on screen at every zoom.
    stage.style.setProperty("--unzoom", String(1 / state.zoom));
    stage.style.setProperty("--zoom", String(state.zoom));
  }

  function extent() {
    if (!state.boards.length) return { width: 0, height: 0 };
    const last = state.boards[state.boards.length - 1];
    return {
      width: last.x + last.width,
      height: Math.max.apply(null, state.boards.map(function (b) { return b.height; })) + LABEL,
    };
  }

  // Only the person's own input counts, never an event a script made.
  function trusted(handler) {
    return function (event) { if (event.isTrusted) handler(event); };
  }

  function clampZoom(zoom) { return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom)); }

  // Shows all boards, as large as fits (never above 100 %).
  function fit() {
    const size = extent();
    const width = Math.max(1, viewport.clientWidth - 2 * MARGIN);
    const height = Math.max(1, viewport.clientHeight - 2 * MARGIN);
    state.zoom = size.width ? clampZoom(Math.min(1, width / size.width, height / size.height)) : 1;
    state.panX = (viewport.clientWidth - size.width * state.zoom) / 2;
    state.panY = (viewport.clientHeight - size.height * state.zoom) / 2 + LABEL * state.zoom;
    state.fitting = true;
    applyView();
  }

  // Zooms about a point of the viewport, keeping what is under it in place.
  function zoomAt(zoom, cx, cy) {
    zoom = clampZoom(zoom);
    const sx = (cx - state.panX) / state.zoom;
    const sy = (cy - state.panY) / state.zoom;
    state.zoom = zoom;
    state.panX = cx - sx * zoom;
    state.panY = cy - sy * zoom;
    state.fitting = false;
    applyView();
  }

  function showZoom(zoom) {
    if (zoom === null || zoom === undefined || typeof zoom !== "number" || !isFinite(zoom) || zoom <= 0) {
      fit();
    } else {
      zoomAt(zoom, viewport.clientWidth / 2, viewport.clientHeight / 2);
    }
    bridge.post("canvas.shown", { zoom: state.zoom });
  }

  function personZoomed(zoom, cx, cy) {
    zoomAt(zoom, cx, cy);
    bridge.post("canvas.zoomed", { zoom: state.zoom });
  }

  function personFitted() {
    fit();
    bridge.post("canvas.fitted", { zoom: state.zoom });
  }

  // ---- boards ----

  function boardByFile(file) {
    return state.boards.find(function (b) { return b.file === file; });
  }

  function render(payload) {
    state.base = typeof payload.base === "string" ? payload.base : "";
    const given = Array.isArray(payload.boards) ? payload.boards : [];
    const old = new Map(state.boards.map(function (b) { return [b.file, b]; }));
    const boards = [];
    let x = 0;
    given.forEach(function (g) {
      if (!g || typeof g.file !== "string") return;
      const width = Math.max(1, Number(g.width) || 1280);
      const height = Math.max(1, Number(g.height) || 800);
      let board = old.get(g.file);
      const reload = !board || board.modified !== g.modified;
      if (!board) board = makeBoard(g.file);
      old.delete(g.file);
      board.name = typeof g.name === "string" ? g.name : g.file;
      board.revision = Number(g.revision) || 0;
      board.width = width;
      board.height = height;
      board.modified = g.modified;
      board.x = x;
      x += width + GAP;
      layoutBoard(board);
      if (reload) board.frame.src = state.base + encodeURIComponent(g.file);
      boards.push(board);
    });
    old.forEach(function (board) { board.element.remove(); });
    state.boards = boards;
    empty.hidden = boards.length > 0;
    drawMarks();
    drawOverlays();
    if (payload.zoom === null || payload.zoom === undefined) {
      if (state.fitting || !boards.length) fit();
      bridge.post("canvas.shown", { zoom: state.zoom });
    } else {
      showZoom(payload.zoom);
    }
  }

  function makeBoard(file) {
    const element = document.createElement("div");
    element.className = "board";
    const label = document.createElement("div");
    label.className = "board-label";
    const frame = document.createElement("iframe");
    frame.className = "board-frame";
    frame.setAttribute("scrolling", "no");
    frame.setAttribute("tabindex", "-1");
    // Scripts run, but each board gets an origin of its own: it can't reach this page's
    // document, its fields or its address.
    frame.setAttribute("sandbox", "allow-scripts");
    const layer = document.createElement("div");
    layer.className = "board-layer";
    const svg = document.createElementNS(svgNS, "svg");
    svg.setAttribute("class", "board-marks");
    element.append(label, frame, svg, layer);
    stage.append(element);
    const board = { file: file, element: element, label: label, frame: frame, svg: svg, layer: layer };
    label.addEventListener("contextmenu", trusted(function (event) {
      event.preventDefault();
      bridge.post("canvas.revisionMenu", { revision: board.revision, x: event.clientX, y: event.clientY });
    }));
    return board;
  }

  function layoutBoard(board) {
    const style = board.element.style;
    style.left = board.x + "px";
    style.top = "0px";
    style.width = board.width + "px";
    style.height = board.height + "px";
    board.svg.setAttribute("width", board.width);
    board.svg.setAttribute("height", board.height);
    board.label.textContent = "";
    const name = document.createElement("b");
    name.textContent = board.name;
    board.label.append(name, document.createTextNode("  " + board.width + " × " + board.height));
  }

  // The board and the point on it (in board pixels) under a viewport point.
  function boardAt(cx, cy) {
    const sx = (cx - state.panX) / state.zoom;
    const sy = (cy - state.panY) / state.zoom;
    for (const board of state.boards) {
      if (sx >= board.x && sx <= board.x + board.width && sy >= 0 && sy <= board.height)
        return { board: board, x: sx - board.x, y: sy };
    }
    return null;
  }

  // ---- marks ----

  // The board element under a point, as the board's guard script describes it: the board
  // is asked by message, and its answer is the board's own word, kept only as plain
  // values of the shape the app reads.
  const asked = new Map();  // request id -> {mark, frame}
  let nextAsk = 1;

  function askElement(board, mark, x, y) {
    const id = nextAsk++;
    asked.set(id, { mark: mark, frame: board.frame });
    if (board.frame.contentWindow) board.frame.contentWindow.postMessage({ lumbra: "element", id: id, x: x, y: y }, "*");
  }

  function elementFrom(value) {
    if (!value || typeof value !== "object" || typeof value.tag !== "string") return null;
    const text = function (v, length) { return typeof v === "string" ? v.slice(0, length) : ""; };
    const whole = function (v) { return Number.isFinite(v) ? Math.round(v) : 0; };
    return {
      tag: text(value.tag, 40),
      selector: text(value.selector, 200),
      width: whole(value.width),
      height: whole(value.height),
      text: text(value.text, 160),
      attributes: Array.isArray(value.attributes)
        ? value.attributes.filter(function (a) { return typeof a === "string"; }).slice(0, 40)
          .map(function (a) { return a.slice(0, 220); })
        : [],
      classes: text(value.classes, 200),
    };
  }

  window.addEventListener("message", function (event) {
    const answer = event.data;
    const ask = answer && typeof answer === "object" && answer.lumbra === "element" ? asked.get(answer.id) : null;
    if (!ask || event.source !== ask.frame.contentWindow) return;
    asked.delete(answer.id);
    ask.mark.element = elementFrom(answer.element);
    if (!ask.mark.sent && state.marks.indexOf(ask.mark) >= 0) reportSoon();
  });

  function newMark(kind, board, x, y) {
    const mark = {
      id: "m" + Date.now().toString(36) + "-" + (state.nextID++),
      kind: kind,
      file: board.file,
      board: board.name,
      color: state.ink,
      text: "",
      n: 0,
      x: Math.round(x),
      y: Math.round(y),
      element: null,
      points: [],
      sent: false,
    };
    askElement(board, mark, x, y);
    return mark;
  }

  // Typed words reach the app at most this long after a keystroke, so a send while the
  // person is still typing carries them.
  const TYPING_REPORT_MS = 100;
  let reportTimer = 0;

  function reportMarks() {
    clearTimeout(reportTimer);
    reportTimer = 0;
    const marks = state.marks.filter(function (m) { return !m.sent; }).map(function (m) {
      const out = { id: m.id, kind: m.kind, file: m.file, board: m.board, color: m.color, text: m.text,
                    n: m.n, x: m.x, y: m.y };
      if (m.element) out.element = m.element;
      return out;
    });
    bridge.post("annotate.marks", { marks: marks });
  }

  function reportSoon() {
    if (!reportTimer) reportTimer = setTimeout(reportMarks, TYPING_REPORT_MS);
  }

  function pathData(points) {
    return points.map(function (p, i) { return (i ? "L" : "M") + p[0].toFixed(1) + " " + p[1].toFixed(1); }).join(" ");
  }

  // Redraws every mark. A comment being written stays as it is, and a note being written
  // keeps the keyboard, so a redraw meanwhile (a board the assistant rewrote, say) loses
  // none of the person's words and turns none of their keys into tool keys.
  function drawMarks() {
    const writing = state.marks.find(function (m) { return m.editor && m.editor === document.activeElement; });
    state.boards.forEach(function (board) {
      board.svg.textContent = "";
      Array.from(board.layer.children).forEach(function (child) {
        if (!child.classList.contains("comment-box")) child.remove();
      });
    });
    state.marks.forEach(function (mark) {
      const board = boardByFile(mark.file);
      if (!board) return;
      const sent = mark.sent ? " sent" : "";
      if (mark.kind === "ink") {
        const path = document.createElementNS(svgNS, "path");
        path.setAttribute("d", pathData(mark.points));
        path.setAttribute("class", "ink-" + mark.color + sent);
        board.svg.append(path);
      } else if (mark.kind === "note") {
        board.layer.append(noteElement(mark, sent));
      } else {
        const bubble = document.createElement("div");
        bubble.className = "bubble ink-" + mark.color + sent;
        bubble.style.left = mark.x + "px";
        bubble.style.top = mark.y + "px";
        bubble.textContent = String(mark.n);
        bubble.title = mark.text;
        board.layer.append(bubble);
      }
    });
    if (writing && writing.editor) {
      writing.editor.focus();
      const caret = document.createRange();
      caret.selectNodeContents(writing.editor);
      caret.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(caret);
    }
  }

  function noteElement(mark, sent) {
    const note = document.createElement("div");
    note.className = "note ink-" + mark.color + sent;
    note.style.left = mark.x + "px";
    note.style.top = mark.y + "px";
    const words = document.createElement("div");
    words.className = "words";
    words.textContent = mark.text;
    if (!mark.sent) {
      words.contentEditable = "plaintext-only";
      words.addEventListener("input", function () {
        mark.text = words.innerText.trim();
        reportSoon();
      });
      words.addEventListener("blur", reportMarks);
      words.addEventListener("pointerdown", function (event) { event.stopPropagation(); });
    }
    note.append(words);
    mark.editor = words;
    return note;
  }

  // The room a new note keeps free: the widest a note grows, an empty note's height, and
  // the space between two notes.
  const NOTE_ROOM = { width: 260, height: 40, gap: 12 };

  // Where a note asked for at a point of a board goes: there, unless notes lie in its way;
  // then below them, and past the board's foot in a column beside them. No note covers
  // another, so each one added stays in sight.
  function freeSpot(board, x, y) {
    const boxes = state.marks.filter(function (m) { return m.kind === "note" && m.file === board.file && m.editor; })
      .map(function (m) {
        const note = m.editor.parentElement;
        return { left: m.x, top: m.y, right: m.x + note.offsetWidth, bottom: m.y + note.offsetHeight };
      });
    const gap = NOTE_ROOM.gap;
    const top = y;
    for (let tries = 0; tries < 4 * boxes.length + 1; tries++) {
      const inWay = boxes.filter(function (b) {
        return x < b.right + gap && b.left < x + NOTE_ROOM.width + gap &&
          y < b.bottom + gap && b.top < y + NOTE_ROOM.height + gap;
      });
      if (!inWay.length) break;
      y = Math.max.apply(null, inWay.map(function (b) { return b.bottom; })) + gap;
      if (y + NOTE_ROOM.height > board.height) {
        y = top;
        x = Math.max.apply(null, inWay.map(function (b) { return b.right; })) + gap;
      }
    }
    return { x: x, y: y };
  }

  function addNote(ink) {
    if (INKS.indexOf(ink) >= 0) state.ink = ink;
    const hit = boardAt(viewport.clientWidth / 2, viewport.clientHeight / 2) ||
      (state.boards.length ? { board: state.boards[0], x: 40, y: 40 } : null);
    if (!hit) return;
    const spot = freeSpot(hit.board, Math.round(hit.x), Math.round(hit.y));
    const mark = newMark("note", hit.board, spot.x, spot.y);
    state.marks.push(mark);
    drawMarks();
    reportMarks();
    if (mark.editor) mark.editor.focus();
  }

  function askComment(board, x, y) {
    const mark = newMark("comment", board, x, y);
    mark.n = state.marks.filter(function (m) { return m.kind === "comment"; }).length + 1;
    const box = document.createElement("div");
    box.className = "comment-box ink-" + mark.color;
    box.style.left = x + "px";
    box.style.top = y + "px";
    const field = document.createElement("textarea");
    field.placeholder = "Comment";
    box.append(field);
    board.layer.append(box);
    field.focus();
    let done = false;
    function finish(keep) {
      if (done) return;
      done = true;
      box.remove();
      mark.text = field.value.trim();
      if (keep && mark.text) {
        state.marks.push(mark);
        drawMarks();
        reportMarks();
      }
      viewport.focus();
    }
    field.addEventListener("pointerdown", function (event) { event.stopPropagation(); });
    field.addEventListener("keydown", trusted(function (event) {
      event.stopPropagation();
      if (event.key === "Enter" && !event.shiftKey) { event.preventDefault(); finish(true); }
      if (event.key === "Escape") finish(false);
    }));
    // The window losing the keyboard keeps the field: the person comes back to it.
    field.addEventListener("blur", function () { if (document.hasFocus()) finish(true); });
  }

  function undo() {
    for (let i = state.marks.length - 1; i >= 0; i--) {
      if (!state.marks[i].sent) {
        state.marks.splice(i, 1);
        drawMarks();
        reportMarks();
        return;
      }
    }
  }

  function setTool(tool, fromPage) {
    state.tool = TOOLS.indexOf(tool) >= 0 && tool !== "note" ? tool : "hand";
    document.body.dataset.tool = state.tool;
    if (fromPage) bridge.post("annotate.tool", { tool: state.tool });
  }

  // ---- covers and comment threads ----

  function drawOverlays() {
    stage.querySelectorAll(".cover, .thread").forEach(function (node) { node.remove(); });
    state.covers.forEach(function (rect) {
      const cover = document.createElement("div");
      cover.className = "cover";
      cover.style.left = rect.x + "px";
      cover.style.top = rect.y + "px";
      cover.style.width = rect.width + "px";
      cover.style.height = rect.height + "px";
      stage.append(cover);
    });
    if (!state.threadsShown) return;
    state.threads.forEach(function (thread) {
      const board = boardByFile(thread.file);
      if (!board) return;
      const bubble = document.createElement("div");
      bubble.className = "bubble thread ink-blue" + (thread.unread ? " unread" : "") + (thread.active ? " active" : "");
      bubble.style.left = (board.x + Number(thread.x || 0)) + "px";
      bubble.style.top = Number(thread.y || 0) + "px";
      bubble.textContent = (thread.initials || "") + (thread.count > 1 ? " " + thread.count : "");
      bubble.title = thread.title || "";
      bubble.dataset.id = thread.id;
      bubble.addEventListener("pointerdown", trusted(function (event) {
        event.stopPropagation();
        bridge.post("comments.open", { id: String(thread.id) });
      }));
      stage.append(bubble);
    });
  }

  // Puts a board in the middle of the view at a zoom that shows it whole.
  function focusBoard(board) {
    const width = Math.max(1, viewport.clientWidth - 2 * MARGIN);
    const height = Math.max(1, viewport.clientHeight - 2 * MARGIN);
    state.zoom = clampZoom(Math.min(1, width / board.width, height / board.height));
    state.panX = (viewport.clientWidth - board.width * state.zoom) / 2 - board.x * state.zoom;
    state.panY = (viewport.clientHeight - board.height * state.zoom) / 2;
    state.fitting = false;
    applyView();
  }

  // ---- commands ----

  bridge.on("theme", window.corvaneTheme.apply);
  bridge.on("host", function (p) { document.body.classList.toggle("annotating", p.annotate === true); });
  bridge.on("canvas.render", render);
  bridge.on("canvas.setZoom", function (p) { showZoom(p.zoom); });
  bridge.on("canvas.focus", function (p) {
    const board = boardByFile(p.file);
    if (board) {
      focusBoard(board);
      bridge.post("canvas.shown", { zoom: state.zoom });
    }
  });
  bridge.on("canvas.cover", function (p) {
    state.covers = Array.isArray(p.rects) ? p.rects.filter(function (r) { return r && typeof r === "object"; }) : [];
    drawOverlays();
  });
  bridge.on("annotate.setTool", function (p) {
    if (INKS.indexOf(p.ink) >= 0) state.ink = p.ink;
    setTool(p.tool, false);
  });
  bridge.on("annotate.addNote", function (p) { addNote(p.ink); });
  bridge.on("annotate.remove", function (p) {
    state.marks = state.marks.filter(function (m) { return m.id !== p.id; });
    drawMarks();
    reportMarks();
  });
  bridge.on("annotate.markSent", function (p) {
    const ids = new Set(Array.isArray(p.ids) ? p.ids : []);
    state.marks.forEach(function (m) { if (ids.has(m.id)) m.sent = true; });
    drawMarks();
    reportMarks();
  });
  bridge.on("annotate.frame", function (p) {
    const board = boardByFile(p.file);
    const answer = function (rect) { bridge.post("annotate.framed", { request: p.request, rect: rect }); };
    if (!board) return answer(null);
    if (!state.saved) state.saved = { zoom: state.zoom, panX: state.panX, panY: state.panY, fitting: state.fitting };
    focusBoard(board);
    // Two frames later the board is drawn where the rectangle says.
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        const r = board.element.getBoundingClientRect();
        answer({ x: r.left, y: r.top, width: r.width, height: r.height });
      });
    });
  });
  bridge.on("annotate.restore", function () {
    if (!state.saved) return;
    state.zoom = state.saved.zoom;
    state.panX = state.saved.panX;
    state.panY = state.saved.panY;
    state.fitting = state.saved.fitting;
    state.saved = null;
    applyView();
  });
  bridge.on("annotate.undo", undo);
  bridge.on("annotate.clear", function () {
    state.marks = state.marks.filter(function (m) { return m.sent; });
    drawMarks();
    reportMarks();
  });
  bridge.on("comments.render", function (p) {
    state.threads = Array.isArray(p.threads) ? p.threads.filter(function (t) { return t && typeof t === "object"; }) : [];
    state.threadsShown = p.shown === true;
    drawOverlays();
  });
  bridge.on("comments.reveal", function (p) {
    const thread = state.threads.find(function (t) { return t.id === p.id; });
    const board = thread && boardByFile(thread.file);
    if (!board) return;
    focusBoard(board);
    bridge.post("canvas.shown", { zoom: state.zoom });
  });

  // ---- the person's input ----

  let drag = null;

  viewport.addEventListener("pointerdown", trusted(function (event) {
    if (event.button !== 0) return;
    viewport.focus();
    const hit = boardAt(event.clientX, event.clientY);
    if (state.tool === "pen" && hit) {
      const mark = newMark("ink", hit.board, hit.x, hit.y);
      mark.points.push([hit.x, hit.y]);
      state.marks.push(mark);
      drag = { kind: "pen", mark: mark, board: hit.board };
    } else if (state.tool === "comment" && hit) {
      // The click's own focusing would take the focus back from the new field and end it.
      event.preventDefault();
      askComment(hit.board, hit.x, hit.y);
      return;
    } else {
      drag = { kind: "pan", x: event.clientX, y: event.clientY, panX: state.panX, panY: state.panY };
      viewport.classList.add("dragging");
    }
    try {
      viewport.setPointerCapture(event.pointerId);
    } catch (error) {
      // A pointer the browser no longer tracks: the drag still ends on pointerup.
    }
  }));

  viewport.addEventListener("pointermove", trusted(function (event) {
    if (!drag) return;
    if (drag.kind === "pan") {
      state.panX = drag.panX + event.clientX - drag.x;
      state.panY = drag.panY + event.clientY - drag.y;
      state.fitting = false;
      applyView();
    } else {
      const x = (event.clientX - state.panX) / state.zoom - drag.board.x;
      const y = (event.clientY - state.panY) / state.zoom;
      drag.mark.points.push([x, y]);
      drawMarks();
    }
  }));

  function endDrag() {
    if (!drag) return;
    const ended = drag;
    drag = null;
    viewport.classList.remove("dragging");
    if (ended.kind === "pen") reportMarks();
  }
  viewport.addEventListener("pointerup", trusted(endDrag));
  viewport.addEventListener("pointercancel", trusted(endDrag));

  viewport.addEventListener("wheel", trusted(function (event) {
    event.preventDefault();
    if (event.ctrlKey || event.metaKey) {
      personZoomed(state.zoom * Math.exp(-event.deltaY * 0.01), event.clientX, event.clientY);
    } else {
      state.panX -= event.deltaX;
      state.panY -= event.deltaY;
      state.fitting = false;
      applyView();
    }
  }), { passive: false });

  document.addEventListener("keydown", trusted(function (event) {
    const target = event.target;
    if (target && (target.isContentEditable || target.tagName === "TEXTAREA")) {
      if (event.key === "Escape") target.blur();
      return;
    }
    const command = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (command && key === "z") {
      event.preventDefault();
      undo();
    } else if (command && (key === "=" || key === "+")) {
      event.preventDefault();
      personZoomed(state.zoom * 1.25, viewport.clientWidth / 2, viewport.clientHeight / 2);
    } else if (command && key === "-") {
      event.preventDefault();
      personZoomed(state.zoom / 1.25, viewport.clientWidth / 2, viewport.clientHeight / 2);
    } else if (command && key === "0") {
      event.preventDefault();
      personFitted();
    } else if (command || event.altKey) {
      return;
    } else if (key === "h") {
      setTool("hand", true);
    } else if (key === "p") {
      setTool("pen", true);
    } else if (key === "c") {
      setTool("comment", true);
    } else if (key === "n") {
      // The key makes the note and is no letter of it: the note takes the keyboard now.
      event.preventDefault();
      setTool("hand", true);
      addNote(state.ink);
    } else if (event.key === "Escape") {
      setTool("hand", false);
      bridge.post("escape", {});
    }
  }));

  window.addEventListener("resize", function () {
    if (state.fitting) {
      fit();
      bridge.post("canvas.shown", { zoom: state.zoom });
    }
  });

  // The empty state waits for the app's first board list, which may not be empty.
  document.body.dataset.tool = "hand";
  fit();
  bridge.ready("canvas", "1");
})();
