// The page bridge: injected into the app's own pages at document start. Every call goes to the
// desktop process as one JSON message and comes back as {ok, value}; failures reject with the
// error text itself (a string).
(() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velkora;
  if (!handler || window.velkoraDesktop) return;

  const listeners = new Map();

  async function call(command, args) {
    const text = await handler.postMessage(JSON.stringify({ cmd: String(command), args: args ?? {} }));
    const reply = JSON.parse(text);
    if (!reply.ok) throw reply.value;
    return reply.value;
  }

  function listen(event, fn) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => fn(payload);
    listeners.get(name).add(entry);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
  }

  // Called by the desktop process to deliver a window event.
  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        fn(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  const api = Object.freeze({
    invoke: (command, args) => call(command, args),
    listen,
    checkUpdate: () => call("plugin:updater|check"),
    downloadAndInstall: async (onProgress) => {
      const stop = typeof onProgress === "function"
        ? listen("velkora://updater-progress", (p) => onProgress(p.downloaded, p.total ?? null))
        : () => {};
      try {
        await call("plugin:updater|download_and_install");
      } finally {
        stop();
      }
    },
    relaunch: () => call("plugin:process|restart"),
  });
  Object.defineProperty(window, "velkoraDesktop", { value: api, enumerable: true });
  Object.defineProperty(window, "__velkoraDeliver", { value: deliver });
})();
