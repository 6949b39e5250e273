// Checks for an update, downloads and installs it through the page bridge, and reports.
const report = (name, value) => console.log("VELKORA-TEST " + JSON.stringify({ name, value }));

async function outcome(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, type: typeof e, value: typeof e === "string" ? e : String(e) };
  }
}

async function main() {
  const desktop = window.velkoraDesktop;
  report("check", await outcome(desktop.checkUpdate()));
  const progress = [];
  report("install", await outcome(desktop.downloadAndInstall((done, total) => progress.push([done, total]))));
  report("progress", { count: progress.length, last: progress[progress.length - 1] ?? null });
  console.log("VELKORA-TEST-DONE");
  await outcome(desktop.invoke("plugin:process|exit", { code: 0 }));
}

main().catch((e) => {
  report("failure", String(e));
  console.log("VELKORA-TEST-DONE");
});
