// Entry of the front end. For now it only shows the product's lockup; the
// application's real start-up replaces this placeholder.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';

function Placeholder() {
  return (
    <main className="flex h-full flex-col items-center justify-center gap-3 bg-background">
      <img src="/talvexia-lockup.svg" alt="Talvexia" className="h-8" />
      <p className="font-mono text-xs uppercase tracking-wider text-muted-foreground">Talvexia</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
