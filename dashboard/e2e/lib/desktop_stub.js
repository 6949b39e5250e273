// The desktop bridge as the window injects it, reporting the test server's ports. Runs in the page.
export function installDesktopStub({ apiPort, wsPort, configPath }) {
  const state = { running: true };
  const config = {
    server: { api_host: '127.0.0.1', api_port: apiPort, ws_host: '127.0.0.1', ws_port: wsPort, heartbeat_interval: 300, shutdown_timeout: 30 },
    database: { driver: 'sqlite', sqlite: { path: 'ocpp.db' } },
    security: { jwt_secret: 'e2e-signing-phrase', jwt_expiration_hours: 24 },
    admin: { username: 'admin', email: 'admin@example.com', password: 'e2e-admin-pw' },
    logging: { level: 'info', format: 'text' },
    cors: { allowed_origins: [] },
    rate_limit: { api_requests_per_minute: 600, login_attempts_per_minute: 30 },
    ws_auth: { mode: 'none' },
  };
  const commands = {
    server_status: () => ({ running: state.running, api_port: apiPort, ws_port: wsPort, config_path: configPath }),
    server_start: () => { if (state.running) throw 'Сервер уже запущен'; state.running = true; return null; },
    server_stop: () => { state.running = false; return null; },
    server_restart: () => { state.running = true; return null; },
    get_config: () => structuredClone(config),
    get_config_path: () => configPath,
    save_and_restart: () => null,
  };
  window.velkoraDesktop = {
    invoke: async (command) => {
      const run = commands[command];
      if (!run) throw `unknown command ${command}`;
      return run();
    },
    listen: () => () => {},
    checkUpdate: async () => null,
    downloadAndInstall: async () => {},
    relaunch: async () => {},
  };
}
