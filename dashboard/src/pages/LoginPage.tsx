import { useState } from 'react';
import { useForm } from 'react-hook-form';
import { zodResolver } from '@hookform/resolvers/zod';
import { z } from 'zod';
import { AxiosError } from 'axios';
import { Eye, EyeOff, LoaderCircle, Zap } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Form, FormControl, FormField, FormItem, FormLabel, FormMessage } from '@/components/ui/form';
import { getServerStatus } from '@/lib/desktop';
import { setApiPort } from '@/lib/api/client';
import { loginUser } from '@/lib/api/auth';
import { useAuthStore } from '@/stores/auth';
import { StartFailureWithRetry } from '@/layout/StartFailure';

/** The error body's `error`, else its `message`, else the given text. */
function loginFailure(error: unknown, fallback: string): string {
  if (error instanceof AxiosError) {
    const body = error.response?.data as { error?: unknown; message?: unknown } | undefined;
    if (typeof body?.error === 'string' && body.error) return body.error;
    if (typeof body?.message === 'string' && body.message) return body.message;
  }
  return fallback;
}

export function LoginPage() {
  const { t } = useTranslation();
  const setAuth = useAuthStore((s) => s.setAuth);
  const [busy, setBusy] = useState(false);
  const [shown, setShown] = useState(false);

  const schema = z.object({
    username: z.string().min(1, t('auth.enter_username')),
    password: z.string().min(1, t('auth.enter_password')),
  });
  const form = useForm<z.infer<typeof schema>>({
    resolver: zodResolver(schema),
    defaultValues: { username: '', password: '' },
  });

  const submit = form.handleSubmit(async (values) => {
    setBusy(true);
    try {
      const status = await getServerStatus();
      if (!status.running) {
        toast.error(t('auth.server_not_running'), { description: t('auth.server_not_running_desc') });
        return;
      }
      setApiPort(status.api_port);
      const reply = await loginUser({ username: values.username, password: values.password });
      setAuth(reply.token, reply.user);
      toast.success(t('auth.welcome', { name: reply.user.username }));
    } catch (e) {
      toast.error(t('auth.login_failed'), { description: loginFailure(e, t('auth.auth_error')) });
    } finally {
      setBusy(false);
    }
  });

  return (
    <div className="flex min-h-screen flex-col bg-background">
      <StartFailureWithRetry />
      <div className="flex flex-1 items-center justify-center p-4">
        <div className="flex w-full max-w-md flex-col gap-6">
          <div className="flex flex-col items-center gap-3 text-center">
            <div className="flex size-14 items-center justify-center rounded-2xl bg-primary text-primary-foreground shadow-lg">
              <Zap className="size-7" />
            </div>
            <div>
              <h1 className="text-2xl font-bold tracking-tight">Velkora CSMS</h1>
              <p className="text-sm text-muted-foreground">Central System Management</p>
            </div>
          </div>
          <Card>
            <CardHeader className="text-center">
              <CardTitle className="text-xl">{t('auth.login_title')}</CardTitle>
              <CardDescription>{t('auth.login_description')}</CardDescription>
            </CardHeader>
            <CardContent>
              <Form {...form}>
                <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
                  <FormField
                    control={form.control}
                    name="username"
                    render={({ field }) => (
                      <FormItem>
                        <FormLabel>{t('auth.username')}</FormLabel>
                        <FormControl>
                          <Input placeholder="admin" autoComplete="username" autoFocus disabled={busy} {...field} />
                        </FormControl>
                        <FormMessage />
                      </FormItem>
                    )}
                  />
                  <FormField
                    control={form.control}
                    name="password"
                    render={({ field }) => (
                      <FormItem>
                        <FormLabel>{t('auth.password')}</FormLabel>
                        <div className="relative">
                          <FormControl>
                            <Input
                              type={shown ? 'text' : 'password'}
                              placeholder="••••••••"
                              autoComplete="current-password"
                              className="pr-10"
                              disabled={busy}
                              {...field}
                            />
                          </FormControl>
                          <button
                            type="button"
                            tabIndex={-1}
                            onClick={() => setShown((v) => !v)}
                            className="absolute right-0 top-0 flex h-10 w-10 cursor-pointer items-center justify-center text-muted-foreground hover:text-foreground"
                            aria-label={shown ? 'hide password' : 'show password'}
                          >
                            {shown ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
                          </button>
                        </div>
                        <FormMessage />
                      </FormItem>
                    )}
                  />
                  <Button type="submit" className="w-full" disabled={busy}>
                    {busy ? (
                      <>
                        <LoaderCircle className="animate-spin" />
                        {t('auth.logging_in')}
                      </>
                    ) : (
                      t('auth.login_button')
                    )}
                  </Button>
                </form>
              </Form>
            </CardContent>
          </Card>
          <p className="text-center text-xs text-muted-foreground">v0.1.0 • OCPP 1.6 / 2.0.1</p>
        </div>
      </div>
    </div>
  );
}
