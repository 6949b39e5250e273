// Calls the desktop process through the real page bridge and reports every outcome on the
// console, one JSON object per line, which the end-to-end test reads from stdout.
const report = (name, value) => console.log("VELKORA-TEST " + JSON.stringify({ name, value }));

async function outcome(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, type: typeof e, value: typeof e === "string" ? e : String(e) };
  }
}

const desktop = window.velkoraDesktop;
const invoke = (command, args) => outcome(desktop.invoke(command, args));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitRunning() {
  for (let i = 0; i < 200; i++) {
    const status = await desktop.invoke("server_status");
    if (status.running) return status;
    await sleep(100);
  }
  throw new Error("the server never ran");
}

async function asset(path) {
  const response = await fetch(path);
  const body = await response.text();
  return {
    status: response.status,
    type: response.headers.get("content-type"),
    csp: response.headers.get("content-security-policy"),
    acao: response.headers.get("access-control-allow-origin"),
    length: body.length,
    entry: body.includes('<div id="root"></div>'),
    bridgePage: body.includes("bridge test"),
  };
}

async function main() {
  const navigations = [];
  desktop.listen("navigate", (path) => navigations.push(path));
  report("bridge", { present: typeof desktop === "object", keys: Object.keys(desktop).sort() });

  localStorage.setItem("csms-settings", JSON.stringify({ language: "uz" }));
  report("storage", localStorage.getItem("csms-settings"));

  const status = await waitRunning();
  report("server_status", status);
  report("get_config", await invoke("get_config"));
  report("get_config_path", await invoke("get_config_path"));
  report("unknown", await invoke("Server_Status"));
  report("save_config_no_args", await invoke("save_config"));
  report("server_start_again", await invoke("server_start"));
  report("acl_denied", await invoke("plugin:window|show"));
  report("acl_granted", await invoke("plugin:resources|close"));

  const health = await outcome(fetch(`http://127.0.0.1:${status.api_port}/health`).then((r) => r.status));
  report("local_api", health);
  report("remote_blocked", await outcome(fetch("https://example.com/").then((r) => r.status)));

  for (const path of ["/", "/charge-points", "/settings", "/bridge-test", "/bridge-test/index",
                      "/bridge-test/assets/te%73t.js?x=1", "/assets/"]) {
    report("asset " + path, await asset(path));
  }

  const config = (await invoke("get_config")).value;
  report("save_and_restart", await invoke("save_and_restart", { config }));
  report("server_restart", await invoke("server_restart"));
  report("server_stop", await invoke("server_stop"));
  report("stopped_status", await invoke("server_status"));
  report("server_start", await invoke("server_start"));
  report("started_status", await invoke("server_status"));
  report("navigations", navigations);
  console.log("VELKORA-TEST-DONE");
  await invoke("plugin:process|exit", { code: 3 });
}

main().catch((e) => {
  report("failure", String(e && e.stack ? e.stack : e));
  console.log("VELKORA-TEST-DONE");
});
