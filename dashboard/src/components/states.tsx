// Shared page pieces: heading, loading line, empty state, pager.
import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';
import { ChevronLeft, ChevronRight, LoaderCircle, Search } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Card, CardContent } from '@/components/ui/card';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { cn } from '@/lib/utils';

export function PageHeading({ title, description, children }: { title: string; description: string; children?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-4">
      <div>
        <h1 className="text-2xl font-bold tracking-tight">{title}</h1>
        <p className="text-muted-foreground">{description}</p>
      </div>
      {children && <div className="flex items-center gap-2">{children}</div>}
    </div>
  );
}

export function LoadingLine() {
  const { t } = useTranslation();
  return <p className="py-12 text-center text-sm text-muted-foreground">{t('common.loading')}</p>;
}

export function Spinner({ className }: { className?: string }) {
  return <LoaderCircle className={cn('size-6 animate-spin text-primary', className)} />;
}

/** In place of a figure not yet answered: a zero there would read as a real one. */
export function FigurePending() {
  const { t } = useTranslation();
  return <LoaderCircle className="size-5 animate-spin text-muted-foreground" aria-label={t('common.loading')} data-testid="figure-loading" />;
}

export function EmptyState({ icon: Icon, title, hint }: { icon: LucideIcon; title: string; hint?: string }) {
  return (
    <Card>
      <CardContent className="flex flex-col items-center justify-center gap-2 py-16 text-center">
        <Icon className="size-12 text-muted-foreground/50" />
        <h3 className="text-lg font-semibold">{title}</h3>
        {hint && <p className="max-w-md text-sm text-muted-foreground">{hint}</p>}
      </CardContent>
    </Card>
  );
}

export function SearchInput({ value, onChange, placeholder, className }: {
  value: string; onChange: (v: string) => void; placeholder: string; className?: string;
}) {
  return (
    // Wide enough for the longest placeholder of the three languages; wraps before it would shrink.
    <div className={cn('relative min-w-[12rem] max-w-md grow basis-[26rem]', className)}>
      <Search className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
      <Input className="pl-9" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

export function PagerButtons({ page, pages, onPage, label }: {
  page: number; pages: number; onPage: (p: number) => void; label?: string;
}) {
  return (
    <div className="flex items-center gap-2">
      <Button variant="outline" size="sm" disabled={page <= 1} onClick={() => onPage(page - 1)} aria-label="previous page">
        <ChevronLeft />
      </Button>
      {label && <span className="text-sm">{label}</span>}
      <Button variant="outline" size="sm" disabled={page >= pages} onClick={() => onPage(page + 1)} aria-label="next page">
        <ChevronRight />
      </Button>
    </div>
  );
}

/** The card header row used by the small figure cards of several pages. */
export function FigureCard({ icon: Icon, label, value, sub, colour }: {
  icon: LucideIcon; label: string; value: ReactNode; sub?: string; colour?: string;
}) {
  return (
    <Card className="gap-0">
      <div data-slot="card-header" className="flex flex-row items-center justify-between px-6 pb-2">
        <span className="text-sm font-medium">{label}</span>
        <Icon className={cn('size-4 text-muted-foreground', colour)} />
      </div>
      <CardContent>
        <div className={cn('text-2xl font-bold', colour)}>{value}</div>
        {sub && <p className="mt-1 text-xs text-muted-foreground">{sub}</p>}
      </CardContent>
    </Card>
  );
}
