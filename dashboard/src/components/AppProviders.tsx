import type { CSSProperties, ReactNode } from 'react';
import { BrowserRouter } from 'react-router';
import { Toaster as Sonner } from 'sonner';
import { ThemeProvider } from './ThemeProvider';

export function Toaster() {
  return (
    <Sonner
      position="bottom-right"
      // Toasts that a page puts at the top come up below the server bar, clear of its buttons.
      offset={{ top: 72 }}
      richColors
      theme="dark"
      style={
        {
          '--normal-bg': 'var(--popover)',
          '--normal-text': 'var(--popover-foreground)',
          '--normal-border': 'var(--border)',
        } as CSSProperties
      }
    />
  );
}

export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <BrowserRouter>
      <ThemeProvider>{children}</ThemeProvider>
      <Toaster />
    </BrowserRouter>
  );
}
