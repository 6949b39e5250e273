import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '@/i18n';
import { SettingsPage } from '@/pages/SettingsPage';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Saving from the settings page: the desktop gets the page's language for its own texts, and the
// page's toasts come up clear of the form's buttons.
describe('SettingsPage save', () => {
  let container: HTMLDivElement;
  let root: Root;
  const config = { server: { api_host: '127.0.0.1', api_port: 8080, ws_host: '127.0.0.1', ws_port: 9000 },
    logging: { level: 'info', format: 'text' }, security: { jwt_secret: 's', jwt_expiration_hours: 24 } };
  let invoke: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    Object.values(toasts).forEach((f) => f.mockReset());
  });
  afterEach(async () => {
    act(() => root.unmount());
    container.remove();
    delete (window as { velkoraDesktop?: unknown }).velkoraDesktop;
    await i18n.changeLanguage('ru');
  });

  const mount = async (lang: string, saveAnswer: () => Promise<unknown>) => {
    await i18n.changeLanguage(lang);
    invoke = vi.fn(async (command: string) => {
      if (command === 'get_config') return config;
      if (command === 'get_config_path') return '/c/config.toml';
      if (command === 'save_and_restart') return saveAnswer();
      throw new Error(command);
    });
    (window as { velkoraDesktop?: unknown }).velkoraDesktop = { invoke, listen: () => () => {} };
    await act(async () => root.render(<SettingsPage />));
  };
  const pressSave = async (label: string) => {
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent?.includes(label))!;
    await act(async () => button.click());
  };

  it.each([
    ['en', 'Save & Restart', 'Error'],
    ['uz', 'Saqlash va qayta ishga tushirish', 'Xatolik'],
    ['ru', 'Сохранить и перезапустить', 'Ошибка'],
  ])('sends the page language and shows the refusal at the top (%s)', async (lang, label, error) => {
    const refusal = `refused in ${lang}`;
    await mount(lang, () => Promise.reject(refusal));
    await pressSave(label);
    expect(invoke).toHaveBeenCalledWith('save_and_restart', { config, lang });
    expect(toasts.error).toHaveBeenCalledWith(`${error}: ${refusal}`, { position: 'top-right' });
    expect(toasts.success).not.toHaveBeenCalled();
  });

  const field = (label: string) =>
    [...container.querySelectorAll('label')].find((l) => l.querySelector('span')?.textContent === label)!
      .querySelector('input')!;
  const type = async (input: HTMLInputElement, text: string) => {
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };

  // A refused save keeps nothing of what was refused: the form reads the stored settings again and
  // the refusal stays up.
  it.each([
    ['en', 'Save & Restart', 'Level', 'verbose', 'info'],
    ['ru', 'Сохранить и перезапустить', 'API Port', '9000', '8080'],
    ['uz', 'Saqlash va qayta ishga tushirish', 'JWT Secret', 'short', 's'],
  ])('shows the stored settings again after a refusal (%s)', async (lang, label, name, refused, stored) => {
    await mount(lang, () => Promise.reject(`refused in ${lang}`));
    await type(field(name), refused);
    expect(field(name).value).toBe(refused);
    await pressSave(label);
    expect(invoke.mock.calls.filter(([c]) => c === 'get_config')).toHaveLength(2);
    expect(field(name).value).toBe(stored);
    expect(toasts.error).toHaveBeenCalledTimes(1);
    expect(toasts.info).not.toHaveBeenCalled();
  });

  it('keeps the edited form when the stored settings cannot be read either', async () => {
    await mount('en', () => Promise.reject('refused'));
    invoke.mockImplementation(async (command: string) => {
      if (command === 'save_and_restart') throw 'refused';
      throw new Error(command);
    });
    await type(field('Level'), 'verbose');
    await pressSave('Save & Restart');
    expect(field('Level').value).toBe('verbose');
    expect(toasts.error).toHaveBeenCalledWith('Error: refused', { position: 'top-right' });
  });

  it('shows the success at the top as well', async () => {
    await mount('en', async () => null);
    await pressSave('Save & Restart');
    expect(toasts.success).toHaveBeenCalledWith('Settings saved, server restarted', { position: 'top-right' });
  });
});
