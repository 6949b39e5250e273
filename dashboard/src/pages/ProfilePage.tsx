import { User } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { useAuthStore } from '@/stores/auth';

export function ProfilePage() {
  const { t } = useTranslation();
  const user = useAuthStore((s) => s.user);
  return (
    <div className="flex min-h-[calc(100vh-4rem)] justify-center p-4">
      <div className="flex w-full max-w-2xl flex-col gap-6">
        <div className="mb-2 text-center">
          <h1 className="text-3xl font-bold tracking-tight">{t('profile.title')}</h1>
          <p className="text-muted-foreground">{t('profile.description')}</p>
        </div>
        {user && (
          <Card className="shadow-lg">
            <CardHeader className="items-center text-center">
              <div className="mx-auto flex size-20 items-center justify-center rounded-full bg-primary/10">
                <User className="size-10 text-primary" />
              </div>
              <CardTitle className="text-xl">{user.username}</CardTitle>
              <CardDescription>{t('profile.current_account')}</CardDescription>
            </CardHeader>
            <CardContent className="space-y-2 px-8">
              <div className="rounded-md bg-muted p-3">
                <div className="text-sm font-medium">{t('profile.username')}</div>
                <div className="text-sm text-muted-foreground">{user.username}</div>
              </div>
              <div className="rounded-md bg-muted p-3">
                <div className="text-sm font-medium">{t('profile.role')}</div>
                <div className="text-sm text-muted-foreground first-letter:uppercase">{user.role}</div>
              </div>
            </CardContent>
          </Card>
        )}
      </div>
    </div>
  );
}
