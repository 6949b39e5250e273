// Stand-in for the dashboard until its build is embedded: shows the embedded server's state.
const root = document.getElementById("root");

function render(status) {
  root.replaceChildren();
  const card = document.createElement("main");
  card.className = "card";
  const title = document.createElement("h1");
  title.textContent = "Velkora CSMS";
  const line = document.createElement("p");
  line.className = status && status.running ? "state running" : "state stopped";
  line.textContent = status
    ? status.running
      ? `Сервер работает — API :${status.api_port}, WS :${status.ws_port}`
      : "Сервер остановлен"
    : "Нет связи с приложением";
  const path = document.createElement("p");
  path.className = "path";
  path.textContent = status ? status.config_path : "";
  card.append(title, line, path);
  root.append(card);
}

async function poll() {
  try {
    render(window.velkoraDesktop ? await window.velkoraDesktop.invoke("server_status") : null);
  } catch (e) {
    console.warn("server_status failed:", e);
  }
}

poll();
setInterval(poll, 3000);
