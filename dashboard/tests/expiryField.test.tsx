import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '@/i18n';
import { apiClient } from '@/lib/api/client';
import { IdTagsPage } from '@/pages/IdTagsPage';
import { mountedPage, toastsShown as shown } from './page';

vi.mock('sonner', () => ({ toast: { success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() } }));
vi.mock('@/lib/desktop', async (original) => ({
  ...(await original<typeof import('@/lib/desktop')>()),
  getServerStatus: vi.fn(async () => ({ running: true, api_port: 3000 })),
}));

const TAG = {
  id_tag: 'TAG-1', name: null, parent_id_tag: null, user_id: null, status: 'Accepted', is_active: true,
  expiry_date: '2030-12-31T12:00:00Z', max_active_transactions: null, created_at: '', updated_at: '',
};

const TEXT = {
  ru: { add: 'Добавить метку', save: 'Сохранить', pattern: 'ДД.ММ.ГГГГ', typed: '1.2.2031', shown: '31.12.2030',
    invalid: 'Введите дату, например 31.12.2030', other: '02/01/2031' },
  en: { add: 'Add Tag', save: 'Save', pattern: 'MM/DD/YYYY', typed: '2/1/2031', shown: '12/31/2030',
    invalid: 'Enter a date, for example 12/31/2030', other: '01.02.2031' },
  uz: { add: "Teg qo'shish", save: 'Saqlash', pattern: 'KK.OO.YYYY', typed: '01.02.2031', shown: '31.12.2030',
    invalid: 'Sanani kiriting, masalan 31.12.2030', other: '02/01/2031' },
} as const;

// The id tag's expiry is written and read in the interface language's date form, whatever the web
// view's locale; the server gets the same ISO date in every language.
describe('id tag expiry field', () => {
  const { show, click } = mountedPage();
  const answer = (data: unknown) => ({ data: { success: true, data } });
  let post: ReturnType<typeof vi.fn>;
  let put: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.spyOn(apiClient, 'get').mockResolvedValue(answer({ items: [TAG], total: 1, page: 1, total_pages: 1 }));
    post = vi.fn(async () => answer(TAG));
    put = vi.fn(async () => answer(TAG));
    vi.spyOn(apiClient, 'post').mockImplementation(post);
    vi.spyOn(apiClient, 'put').mockImplementation(put);
  });

  const expiry = () => document.body.querySelector<HTMLInputElement>('#tag-expiry')!;
  const type = async (input: HTMLInputElement, text: string) => {
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };
  const alert = () => document.body.querySelector('[role="dialog"] [role="alert"]')?.textContent ?? null;

  it.each(['ru', 'en', 'uz'] as const)('in %s', async (lang) => {
    const text = TEXT[lang];
    await i18n.changeLanguage(lang);
    await show(<IdTagsPage />);

    // A new tag: an empty field shows the language's pattern, no date.
    await click(text.add);
    expect(expiry().type).toBe('text');
    expect(expiry().value).toBe('');
    expect(expiry().placeholder).toBe(text.pattern);
    await type(document.body.querySelector<HTMLInputElement>('#tag-id')!, 'TAG-2');

    // Another language's form is refused inline and nothing is sent.
    await type(expiry(), text.other);
    await click(text.save);
    expect(alert()).toBe(text.invalid);
    expect(expiry().getAttribute('aria-invalid')).toBe('true');
    expect(post).not.toHaveBeenCalled();

    await type(expiry(), text.typed);
    expect(alert()).toBeNull();
    await click(text.save);
    expect(post).toHaveBeenCalledWith('/api/v1/id-tags', expect.objectContaining({ id_tag: 'TAG-2', expiry_date: '2031-02-01T12:00:00Z' }));

    // An existing tag's date in the language's form; emptied, it is sent as none.
    await click('edit');
    expect(expiry().value).toBe(text.shown);
    await click(text.save);
    expect(put).toHaveBeenLastCalledWith('/api/v1/id-tags/TAG-1', expect.objectContaining({ expiry_date: '2030-12-31T12:00:00Z' }));
    await click('edit');
    await type(expiry(), '');
    await click(text.save);
    expect(put).toHaveBeenLastCalledWith('/api/v1/id-tags/TAG-1', expect.objectContaining({ expiry_date: null }));
    expect(shown().error).toEqual([]);
    await act(async () => { await i18n.changeLanguage('en'); });
  });
});
