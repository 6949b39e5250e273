// A page or panel mounted as the operator meets it, in English: clicks on its buttons (dialogs are
// portalled to the body, so the whole body is searched), failed server replies, and the toasts
// shown. The test file mocks 'sonner' itself (vi.mock is hoisted per file).
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, expect, vi } from 'vitest';
import { AxiosError, AxiosHeaders } from 'axios';
import { toast } from 'sonner';
import i18n from '@/i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export function mountedPage() {
  let container: HTMLDivElement;
  let root: Root;
  beforeAll(async () => {
    await i18n.changeLanguage('en');
  });
  beforeEach(() => {
    for (const f of [toast.success, toast.warning, toast.error]) vi.mocked(f).mockClear();
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.restoreAllMocks();
  });
  return {
    async show(node: ReactNode) {
      await act(async () => root.render(node));
    },
    // The button whose text, label or title is `name`.
    async click(name: string) {
      const button = [...document.body.querySelectorAll('button')].find(
        (b) => b.textContent === name || b.getAttribute('aria-label') === name || b.getAttribute('title') === name);
      expect(button, name).toBeDefined();
      await act(async () => {
        button!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      });
    },
  };
}

// A call the server answered with `status` and the envelope's `error` text.
export function failedReply(status: number, error: string) {
  const response = { status, statusText: '', headers: {}, config: { headers: new AxiosHeaders() }, data: { success: false, data: null, error } };
  return new AxiosError(String(status), status >= 500 ? 'ERR_BAD_RESPONSE' : 'ERR_BAD_REQUEST', undefined, undefined, response);
}

export function toastsShown() {
  return {
    success: vi.mocked(toast.success).mock.calls.map((c) => c[0]),
    warning: vi.mocked(toast.warning).mock.calls.map((c) => c[0]),
    error: vi.mocked(toast.error).mock.calls.map((c) => c[0]),
  };
}
