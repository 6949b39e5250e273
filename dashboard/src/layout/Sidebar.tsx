import { NavLink, useLocation, useNavigate } from 'react-router';
import {
  Activity, ChartColumn, ChevronsUpDown, CircleCheckBig, CreditCard, Download, KeyRound, LayoutDashboard,
  LoaderCircle, LogOut, Plug, Receipt, RefreshCw, Settings, ShieldCheck, Zap, type LucideIcon,
} from 'lucide-react';
import { useTranslation } from 'react-i18next';
import {
  DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger,
} from '@/components/ui/dropdown-menu';
import { useAuthStore } from '@/stores/auth';
import { getInitials } from '@/lib/format';
import { cn } from '@/lib/utils';
import { useUpdater } from './useUpdater';

export const APP_VERSION = '0.1.0';

export const NAV_ITEMS: ReadonlyArray<{ to: string; icon: LucideIcon; key: string }> = [
  { to: '/', icon: LayoutDashboard, key: 'nav.dashboard' },
  { to: '/charge-points', icon: Plug, key: 'nav.charge_points' },
  { to: '/transactions', icon: Receipt, key: 'nav.transactions' },
  { to: '/analytics', icon: ChartColumn, key: 'nav.analytics' },
  { to: '/id-tags', icon: CreditCard, key: 'nav.id_tags' },
  { to: '/monitoring', icon: Activity, key: 'nav.monitoring' },
  { to: '/api-keys', icon: KeyRound, key: 'nav.api_keys' },
];

/** "/" is active only on "/"; the others on their path and anything below it. */
export function isNavActive(to: string, pathname: string): boolean {
  const path = pathname.toLowerCase();
  if (to === '/') return path === '/';
  return path === to || path.startsWith(`${to}/`);
}

function UserAvatar({ name }: { name: string }) {
  return (
    <div className="flex size-8 shrink-0 items-center justify-center rounded-md bg-primary/10 text-xs font-semibold text-primary">
      {getInitials(name)}
    </div>
  );
}

function UpdateEntry({ updater }: { updater: ReturnType<typeof useUpdater> }) {
  const { t } = useTranslation();
  const { state, updateInfo, checkForUpdates, downloadAndInstall } = updater;
  const spin = <LoaderCircle className="animate-spin" />;
  switch (state) {
    case 'not-available':
      return null;
    case 'checking':
      return <DropdownMenuItem disabled>{spin}{t('updater.checking')}</DropdownMenuItem>;
    case 'downloading':
      return <DropdownMenuItem disabled>{spin}{t('updater.downloading')}</DropdownMenuItem>;
    case 'installing':
      return <DropdownMenuItem disabled>{spin}{t('updater.installing')}</DropdownMenuItem>;
    case 'completed':
      return (
        <DropdownMenuItem disabled>
          <CircleCheckBig className="text-green-500" />
          {t('updater.restarting')}
        </DropdownMenuItem>
      );
    case 'available':
      return (
        <DropdownMenuItem onSelect={(e) => { e.preventDefault(); void downloadAndInstall(); }}>
          <Download />
          {t('updater.update_to', { version: updateInfo?.version })}
        </DropdownMenuItem>
      );
    case 'error':
      return (
        <DropdownMenuItem onSelect={(e) => { e.preventDefault(); void checkForUpdates(); }}>
          <RefreshCw className="text-destructive" />
          {t('updater.error_retry')}
        </DropdownMenuItem>
      );
    default:
      return (
        <DropdownMenuItem onSelect={(e) => { e.preventDefault(); void checkForUpdates(); }}>
          <RefreshCw />
          {t('updater.check')}
        </DropdownMenuItem>
      );
  }
}

export function Sidebar() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const clearAuth = useAuthStore((s) => s.clearAuth);
  // Owned here, not by the menu, so its state outlives the menu closing.
  const updater = useUpdater();

  return (
    <aside className="flex h-full w-56 shrink-0 flex-col border-r bg-card">
      <div className="flex items-center gap-2.5 border-b px-4 py-4">
        <div className="flex size-8 items-center justify-center rounded-lg bg-primary text-primary-foreground">
          <Zap className="size-4" />
        </div>
        <div className="leading-tight">
          <div className="text-sm font-bold">Velkora CSMS</div>
          <div className="text-[10px] text-muted-foreground">{t('sidebar.central_system')}</div>
        </div>
      </div>
      <nav className="flex flex-1 flex-col gap-1 overflow-y-auto p-3">
        {NAV_ITEMS.map(({ to, icon: Icon, key }) => (
          <NavLink
            key={to}
            to={to}
            className={cn(
              'flex items-center gap-3 rounded-md px-3 py-2 text-sm font-medium transition-colors',
              isNavActive(to, pathname)
                ? 'bg-primary/10 text-primary'
                : 'text-muted-foreground hover:bg-accent hover:text-accent-foreground',
            )}
          >
            <Icon className="size-4" />
            {t(key)}
          </NavLink>
        ))}
      </nav>
      {user && (
        <div className="border-t p-3">
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <button
                type="button"
                className="flex w-full cursor-pointer items-center gap-2 rounded-md p-2 text-left outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50"
                data-testid="user-menu"
              >
                <UserAvatar name={user.username} />
                <div className="min-w-0 flex-1 leading-tight">
                  <div className="truncate text-sm font-semibold">{user.username}</div>
                  <div className="truncate text-[10px] text-muted-foreground">{user.role}</div>
                </div>
                <ChevronsUpDown className="size-4 text-muted-foreground" />
              </button>
            </DropdownMenuTrigger>
            <DropdownMenuContent side="right" align="end" sideOffset={8} className="w-56">
              <DropdownMenuLabel className="flex items-center gap-2">
                <UserAvatar name={user.username} />
                <div className="min-w-0 leading-tight">
                  <div className="truncate text-sm font-semibold">{user.username}</div>
                  <div className="truncate text-xs font-normal text-muted-foreground">{user.role}</div>
                </div>
              </DropdownMenuLabel>
              <DropdownMenuSeparator />
              <DropdownMenuLabel className="text-xs font-normal text-muted-foreground">
                {t('common.version')}: {APP_VERSION} • OCPP 1.6 / 2.0.1
              </DropdownMenuLabel>
              <DropdownMenuSeparator />
              <DropdownMenuItem onSelect={() => navigate('/settings')}>
                <Settings />
                {t('nav.settings')}
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => navigate('/profile')}>
                <ShieldCheck />
                {t('nav.profile')}
              </DropdownMenuItem>
              <DropdownMenuSeparator />
              <UpdateEntry updater={updater} />
              <DropdownMenuSeparator />
              <DropdownMenuItem variant="destructive" onSelect={() => clearAuth()}>
                <LogOut />
                {t('nav.logout')}
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </div>
      )}
    </aside>
  );
}
