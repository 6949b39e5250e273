import type { CSSProperties, ReactNode } from 'react';
import { BrowserRouter } from 'react-router';
import { Toaster as Sonner } from 'sonner';
import { ThemeProvider } from './ThemeProvider';

export function Toaster() {
  return (
    <Sonner
      position="bottom-right"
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
