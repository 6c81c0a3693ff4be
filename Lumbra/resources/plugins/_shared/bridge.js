// The page side of the app's script-message bridge, shared by the app's pages. The app
// hands each message to corvaneBridge.receive as JSON text; the page posts its own as
// JSON text to the handler "corvane". Both have the form {"bridge":1,"type":…,"payload":{…}}.
(function () {
  "use strict";
  const handlers = new Map();

  function post(type, payload) {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
    if (!handler) return;
    handler.postMessage(JSON.stringify({ bridge: 1, type: type, payload: payload || {} }));
  }

  function receive(json) {
    let message;
    try {
      message = JSON.parse(json);
    } catch (error) {
      return;
    }
    if (!message || message.bridge !== 1 || typeof message.type !== "string") return;
    const payload = message.payload && typeof message.payload === "object" && !Array.isArray(message.payload)
      ? message.payload : {};
    const handler = handlers.get(message.type);
    if (handler) handler(payload);
  }

  window.corvaneBridge = Object.freeze({
    receive: receive,
    post: post,
    // One handler per message type; a later one replaces the earlier.
    on: function (type, handler) { handlers.set(type, handler); },
    // Announces that the page can take commands; sent once per load.
    ready: function (plugin, version) { post("ready", { plugin: plugin, version: version }); },
  });
})();
