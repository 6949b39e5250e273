import { Fragment } from 'react';
import { Outlet, useLocation } from 'react-router';
import { Sidebar } from './Sidebar';
import { ServerBar } from './ServerBar';

export function AppLayout() {
  // Every navigation (a sidebar entry chosen again too) starts the page afresh: a detail view
  // that outlived the click would look like the page the operator asked for.
  const { key } = useLocation();
  return (
    <div className="flex h-screen overflow-hidden">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <ServerBar />
        <main className="flex-1 overflow-y-auto p-4 xl:p-6">
          <Fragment key={key}>
            <Outlet />
          </Fragment>
        </main>
      </div>
    </div>
  );
}
