// The panel's data: the user's automatic-applying switch and every
// application the service has made, fetched page by page and shown as the
// pages arrive. Each load replaces the list; a failed one keeps what is shown.
import type { Application, ApplicationsPage, User } from '../../services/api';

export const reloadInterval = 30_000;
export const minReloadGap = 30_000;
export const firstPageSize = 50;
export const laterPageSize = 500;

export interface PanelData {
  readonly applications: readonly Application[];
  readonly applicationsTotal: number | null;
  readonly loading: boolean;
  readonly error: boolean;
  readonly lastLoadedAt: number;
}

export interface PanelLoaderDeps {
  getCurrentUser(): Promise<User>;
  getApplications(limit: number, offset: number): Promise<ApplicationsPage>;
  applyServerState(enabled: boolean): void;
  now(): number;
}

// The first entry of each id stays.
export function dedupeById(applications: readonly Application[]): Application[] {
  const seen = new Set<Application['id']>();
  return applications.filter((application) => !seen.has(application.id) && seen.add(application.id));
}

const timeOf = (application: Application) => Date.parse(application.submitted_at ?? application.created_at ?? '') || 0;

// Newest first; the sort is stable, so equal times keep their order.
export function showable(applications: readonly Application[]): Application[] {
  return dedupeById(applications).sort((a, b) => timeOf(b) - timeOf(a));
}

export class PanelLoader {
  #deps: PanelLoaderDeps;
  #data: PanelData = { applications: [], applicationsTotal: null, loading: true, error: false, lastLoadedAt: 0 };
  #listeners = new Set<() => void>();
  // Bumped when the panel goes away: a load under way then changes nothing.
  #generation = 0;

  constructor(deps: PanelLoaderDeps) {
    this.#deps = deps;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): PanelData => this.#data;

  detach(): void {
    this.#generation += 1;
  }

  // Without access nothing loads and nothing waits for a load.
  settleWithoutAccess(): void {
    this.#set({ loading: false });
  }

  async load(forced: boolean): Promise<void> {
    const deps = this.#deps;
    if (!forced && deps.now() - this.#data.lastLoadedAt < minReloadGap) return;
    const generation = this.#generation;
    const live = () => generation === this.#generation;
    if (this.#data.lastLoadedAt === 0) this.#set({ loading: true });
    try {
      const [user, first] = await Promise.all([deps.getCurrentUser(), deps.getApplications(firstPageSize, 0)]);
      if (!live()) return;
      deps.applyServerState(user.auto_apply_enabled === true);
      const received = [...first.applications];
      this.#set({ applicationsTotal: first.total, applications: showable(received), error: false, loading: false });
      let n = first.applications.length;
      while (n < first.total) {
        const page = await deps.getApplications(laterPageSize, n);
        if (!live()) return;
        if (page.applications.length === 0) break;
        received.push(...page.applications);
        n += page.applications.length;
        this.#set({ applications: showable(received) });
      }
      this.#set({ lastLoadedAt: deps.now() });
    } catch {
      if (live()) this.#set({ error: true });
    } finally {
      if (live()) this.#set({ loading: false });
    }
  }

  #set(changes: Partial<PanelData>): void {
    const next = { ...this.#data, ...changes };
    if ((Object.keys(changes) as (keyof PanelData)[]).every((key) => next[key] === this.#data[key])) return;
    this.#data = next;
    for (const listener of [...this.#listeners]) listener();
  }
}
