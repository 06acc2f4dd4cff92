// The app's tray item as a panel sees it: found through the desktop's fake
// watcher, read and clicked over D-Bus, its dbusmenu walked and clicked.
import { callMethod, getProperty } from './bus.ts';
import { waitFor } from './processes.ts';

const WATCHER = 'org.kde.StatusNotifierWatcher';
const ITEM_PATH = '/StatusNotifierItem';
const ITEM = 'org.kde.StatusNotifierItem';
const MENU = 'com.canonical.dbusmenu';

export interface MenuEntry {
  id: number;
  label: string;
  enabled: boolean;
}

type Layout = [number, Record<string, { data: unknown }>, { data: Layout }[]];

export class TrayItem {
  constructor(
    private readonly env: NodeJS.ProcessEnv,
    readonly service: string,
  ) {}

  // The item the process `pid` registered with the watcher.
  static async of(env: NodeJS.ProcessEnv, pid: number | null, timeoutMs = 15_000): Promise<TrayItem> {
    const prefix = pid === null ? `${ITEM}-` : `${ITEM}-${pid}-`;
    const service = await waitFor(`a tray item ${prefix}* at the watcher`, async () => {
      const items = (await getProperty(env, WATCHER, '/StatusNotifierWatcher', WATCHER,
        'RegisteredStatusNotifierItems')) as string[];
      return items.find((item) => item.startsWith(prefix));
    }, timeoutMs);
    return new TrayItem(env, service);
  }

  property(name: string): Promise<unknown> {
    return getProperty(this.env, this.service, ITEM_PATH, ITEM, name);
  }

  // The left click of a panel.
  async activate(x = 0, y = 0): Promise<void> {
    await callMethod(this.env, this.service, ITEM_PATH, `${ITEM}.Activate`, 'ii', [x, y]);
  }

  // The right click of a panel that leaves the menu to the item.
  async contextMenu(x = 0, y = 0): Promise<void> {
    await callMethod(this.env, this.service, ITEM_PATH, `${ITEM}.ContextMenu`, 'ii', [x, y]);
  }

  private async menuPath(): Promise<string> {
    return (await this.property('Menu')) as string;
  }

  async menu(): Promise<MenuEntry[]> {
    const [, layout] = (await callMethod(this.env, this.service, await this.menuPath(), `${MENU}.GetLayout`,
      'iias', [0, -1, 0])) as [number, Layout];
    return layout[2].map(({ data: [id, props] }) => ({
      id,
      label: String(props.label?.data ?? ''),
      enabled: props.enabled?.data !== false,
    }));
  }

  // A click on the menu entry labelled `label` ("_" accelerators removed),
  // sent as panels send it, expecting no reply: the entry may end the app
  // before its answer leaves.
  async clickMenu(label: string): Promise<void> {
    const entries = await this.menu();
    const entry = entries.find((e) => e.label.replace(/_(.)/g, '$1') === label);
    if (!entry) throw new Error(`no tray menu entry "${label}" in ${JSON.stringify(entries)}`);
    await callMethod(this.env, this.service, await this.menuPath(), `${MENU}.Event`, 'isvu',
      [entry.id, 'clicked', 'i', 0, 0], false);
  }
}
