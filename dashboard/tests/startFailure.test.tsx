import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '@/i18n';
import type { ServerStatus } from '@/lib/desktop';
import { StartFailure } from '@/layout/StartFailure';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Why the server is not running, as the desktop's status tells it.
describe('StartFailure', () => {
  let container: HTMLDivElement;
  let root: Root;

  beforeAll(async () => {
    await i18n.changeLanguage('ru');
  });
  beforeEach(() => {
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  const base: ServerStatus = { running: false, api_port: 8080, ws_port: 9000, config_path: '/c/config.toml' };
  const failure = 'Не удалось запустить сервер: не загружен файл конфигурации /c/config.toml\n'
    + 'Configuration validation failed:\n  • Heartbeat interval (5) must be at least 10 seconds';

  it.each([
    ['no status', null],
    ['running', { ...base, running: true, start_error: failure }],
    ['stopped without a failure', { ...base, start_error: null }],
    ['a desktop that does not report failures', base],
  ])('shows nothing: %s', async (_, status) => {
    await act(async () => root.render(<StartFailure status={status} onRetry={async () => {}} />));
    expect(container.innerHTML).toBe('');
  });

  it('shows the reason as it came, line by line, and retries on demand', async () => {
    const retry = vi.fn(async () => {});
    await act(async () => root.render(<StartFailure status={{ ...base, start_error: failure }} onRetry={retry} />));
    expect(container.querySelector('[role=alert]')?.textContent).toContain('Сервер не запустился');
    const text = container.querySelector('[data-testid="start-failure-text"]')!;
    expect(text.textContent).toBe(failure);
    expect(text.className).toContain('whitespace-pre-wrap');
    const button = container.querySelector<HTMLButtonElement>('[data-testid="start-failure-retry"]')!;
    expect(button.textContent).toBe('Повторить запуск');
    await act(async () => button.click());
    expect(retry).toHaveBeenCalledTimes(1);
  });

  it('offers no retry where the page has its own start button', async () => {
    await act(async () => root.render(<StartFailure status={{ ...base, start_error: failure }} />));
    expect(container.querySelector('[data-testid="start-failure-text"]')).not.toBeNull();
    expect(container.querySelector('[data-testid="start-failure-retry"]')).toBeNull();
  });
});
