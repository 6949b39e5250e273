import { useEffect, useState } from 'react';
import { Route, Routes, useNavigate } from 'react-router';
import { LoaderCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useAuthStore } from '@/stores/auth';
import { getServerStatus, listenDesktop } from '@/lib/desktop';
import { setApiPort } from '@/lib/api/client';
import { fetchCurrentUser } from '@/lib/api/auth';
import { AUTO_CHECK_DELAY_MS, autoCheckForUpdates } from '@/lib/updater';
import { AppLayout } from '@/layout/AppLayout';
import { LoginPage } from '@/pages/LoginPage';
import { DashboardPage } from '@/pages/DashboardPage';
import { ChargePointsPage } from '@/pages/charge-points/ChargePointsPage';
import { TransactionsPage } from '@/pages/TransactionsPage';
import { AnalyticsPage } from '@/pages/AnalyticsPage';
import { IdTagsPage } from '@/pages/IdTagsPage';
import { MonitoringPage } from '@/pages/MonitoringPage';
import { ApiKeysPage } from '@/pages/ApiKeysPage';
import { SettingsPage } from '@/pages/SettingsPage';
import { ProfilePage } from '@/pages/ProfilePage';

/** Restores a stored sign-in: kept as is while the server is stopped, dropped when refused. */
export async function restoreSignIn(): Promise<void> {
  const { token, isAuthenticated, clearAuth, setAuth } = useAuthStore.getState();
  if (!token) {
    if (isAuthenticated) clearAuth();
    return;
  }
  try {
    const status = await getServerStatus();
    if (!status.running) return;
    setApiPort(status.api_port);
    const user = await fetchCurrentUser();
    setAuth(token, user);
  } catch {
    clearAuth();
  }
}

export function App() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const [checking, setChecking] = useState(true);

  useEffect(() => {
    const timer = setTimeout(() => void autoCheckForUpdates(), AUTO_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    let alive = true;
    void restoreSignIn().finally(() => alive && setChecking(false));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(
    () => listenDesktop('navigate', (path) => typeof path === 'string' && navigate(path)),
    [navigate],
  );

  if (checking) {
    return (
      <div className="flex h-screen flex-col items-center justify-center gap-3">
        <LoaderCircle className="size-8 animate-spin text-primary" />
        <p className="text-sm text-muted-foreground">{t('auth.checking_auth')}</p>
      </div>
    );
  }
  if (!isAuthenticated) return <LoginPage />;
  return (
    <Routes>
      <Route element={<AppLayout />}>
        <Route path="/" element={<DashboardPage />} />
        <Route path="/charge-points" element={<ChargePointsPage />} />
        <Route path="/transactions" element={<TransactionsPage />} />
        <Route path="/analytics" element={<AnalyticsPage />} />
        <Route path="/id-tags" element={<IdTagsPage />} />
        <Route path="/monitoring" element={<MonitoringPage />} />
        <Route path="/api-keys" element={<ApiKeysPage />} />
        <Route path="/settings" element={<SettingsPage />} />
        <Route path="/profile" element={<ProfilePage />} />
      </Route>
    </Routes>
  );
}
