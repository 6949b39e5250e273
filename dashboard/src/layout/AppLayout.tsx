import { Outlet } from 'react-router';
import { Sidebar } from './Sidebar';
import { ServerBar } from './ServerBar';

export function AppLayout() {
  return (
    <div className="flex h-screen overflow-hidden">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <ServerBar />
        <main className="flex-1 overflow-y-auto p-4 xl:p-6">
          <Outlet />
        </main>
      </div>
    </div>
  );
}
