import { Fragment, useState } from 'react';
import { Lock, RefreshCw, Settings2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Card, CardContent } from '@/components/ui/card';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '@/components/ui/table';
import { Spinner } from '@/components/states';
import { errorText } from '@/lib/api/client';
import { fetchConfiguration, groupConfiguration, putConfiguration, type ConfigEntry } from '@/lib/api/commands';
import { toastStationAnswer } from './stationCommand';

export function ConfigurationPanel({ stationId, online }: { stationId: string; online: boolean }) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<ConfigEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [saving, setSaving] = useState(false);

  const load = async () => {
    setLoading(true);
    try {
      setEntries(await fetchConfiguration(stationId));
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      setLoading(false);
    }
  };

  const save = async () => {
    if (editing === null) return;
    setSaving(true);
    try {
      const reply = await putConfiguration(stationId, editing, text);
      toastStationAnswer(t, reply, editing, t('charge_points.config_saved'));
      setEditing(null);
      await load();
    } catch (e) {
      toast.error(errorText(e, t('common.error')));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="space-y-4">
      <div className="flex items-center justify-between gap-4">
        <p className="text-sm text-muted-foreground">{t('charge_points.config_hint_16')}</p>
        <Button size="sm" variant="outline" disabled={!online || loading} onClick={() => void load()}>
          <RefreshCw />
          {t('common.refresh')}
        </Button>
      </div>
      {loading ? (
        <div className="flex justify-center py-8"><Spinner /></div>
      ) : entries.length === 0 ? (
        <p className="py-8 text-center text-sm text-muted-foreground">{t('charge_points.config_empty')}</p>
      ) : null}
      {groupConfiguration(entries).map((group) => (
        <Fragment key={group.category}>
          <h4 className="text-sm font-semibold">{group.category}</h4>
          <Card className="py-0">
            <CardContent className="px-0">
              <Table>
                <TableHeader>
                  <TableRow>
                    <TableHead className="pl-4">{t('charge_points.config_key')}</TableHead>
                    <TableHead>{t('charge_points.config_value')}</TableHead>
                    <TableHead className="w-12" />
                  </TableRow>
                </TableHeader>
                <TableBody>
                  {group.entries.map((entry) => (
                    <TableRow key={entry.key} data-testid={`config-${entry.key}`}>
                      <TableCell className="pl-4 font-mono text-xs">{entry.key}</TableCell>
                      <TableCell className="font-mono text-xs">
                        {editing === entry.key ? (
                          <div className="flex items-center gap-2">
                            <Input className="h-8 max-w-xs text-xs" value={text} onChange={(e) => setText(e.target.value)} autoFocus />
                            <Button size="sm" className="h-8" disabled={saving} onClick={() => void save()}>{t('common.save')}</Button>
                            <Button size="sm" variant="ghost" className="h-8" onClick={() => setEditing(null)}>{t('common.cancel')}</Button>
                          </div>
                        ) : (
                          entry.value ?? '—'
                        )}
                      </TableCell>
                      <TableCell className="text-right">
                        {entry.readonly ? (
                          <Lock className="ml-auto size-3.5 text-muted-foreground" />
                        ) : editing !== entry.key ? (
                          <Button size="icon" variant="ghost" className="size-7" aria-label="edit"
                            onClick={() => { setEditing(entry.key); setText(entry.value ?? ''); }}>
                            <Settings2 className="size-3.5" />
                          </Button>
                        ) : null}
                      </TableCell>
                    </TableRow>
                  ))}
                </TableBody>
              </Table>
            </CardContent>
          </Card>
        </Fragment>
      ))}
    </div>
  );
}
