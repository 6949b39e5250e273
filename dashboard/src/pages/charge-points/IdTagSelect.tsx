import { useTranslation } from 'react-i18next';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import type { IdTagDto } from '@/lib/api/types';

export function IdTagSelect({ tags, value, onChange }: { tags: IdTagDto[]; value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation();
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger className="w-full">
        <SelectValue placeholder={t('charge_points.select_id_tag')} />
      </SelectTrigger>
      <SelectContent>
        {tags.length === 0 ? (
          <div className="px-2 py-1.5 text-sm text-muted-foreground">{t('charge_points.no_id_tags')}</div>
        ) : (
          tags.map((tag) => (
            <SelectItem key={tag.id_tag} value={tag.id_tag}>
              <span className="font-mono">{tag.id_tag}</span>
              {tag.name && <span className="text-muted-foreground"> ({tag.name})</span>}
            </SelectItem>
          ))
        )}
      </SelectContent>
    </Select>
  );
}
