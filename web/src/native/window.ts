// The page's window: show, hide, focus, its state, its monitors, and its
// close request, which the native side decides (the application hides the
// window instead of closing it).
import { pluginInvoke } from './core';
import { listen, type Event, type UnlistenFn } from './event';

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { size: PhysicalSize; position: PhysicalPosition };
  scaleFactor: number;
}
export type Theme = 'light' | 'dark';

const CLOSE_REQUESTED = 'talvexia://close-requested';

export class CloseRequestedEvent {
  readonly event: string;
  readonly id: number;
  #prevented = false;

  constructor(event: Event<unknown>) {
    this.event = event.event;
    this.id = event.id;
  }
  preventDefault(): void {
    this.#prevented = true;
  }
  isPreventDefault(): boolean {
    return this.#prevented;
  }
}

export class WebWindow {
  // Without a label, every call is about the calling page's own window.
  constructor(readonly label?: string) {}

  #call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return pluginInvoke<T>('window', command, this.label === undefined ? args : { ...args, label: this.label });
  }

  async show(): Promise<void> {
    await this.#call('show');
  }
  async hide(): Promise<void> {
    await this.#call('hide');
  }
  async setFocus(): Promise<void> {
    await this.#call('set_focus');
  }
  // Raises the close request, as the window's close button does.
  async close(): Promise<void> {
    await this.#call('close');
  }
  async destroy(): Promise<void> {
    await this.#call('destroy');
  }

  isVisible = () => this.#call<boolean>('is_visible');
  isMinimized = () => this.#call<boolean>('is_minimized');
  isMaximized = () => this.#call<boolean>('is_maximized');
  isFocused = () => this.#call<boolean>('is_focused');
  isFullscreen = () => this.#call<boolean>('is_fullscreen');
  isDecorated = () => this.#call<boolean>('is_decorated');
  isResizable = () => this.#call<boolean>('is_resizable');
  isClosable = () => this.#call<boolean>('is_closable');
  isEnabled = () => this.#call<boolean>('is_enabled');
  isMaximizable = () => this.#call<boolean>('is_maximizable');
  isMinimizable = () => this.#call<boolean>('is_minimizable');
  isAlwaysOnTop = () => this.#call<boolean>('is_always_on_top');
  title = () => this.#call<string>('title');
  theme = () => this.#call<Theme>('theme');
  innerSize = () => this.#call<PhysicalSize>('inner_size');
  outerSize = () => this.#call<PhysicalSize>('outer_size');
  innerPosition = () => this.#call<PhysicalPosition>('inner_position');
  outerPosition = () => this.#call<PhysicalPosition>('outer_position');
  scaleFactor = () => this.#call<number>('scale_factor');
  currentMonitor = () => this.#call<Monitor | null>('current_monitor');
  primaryMonitor = () => this.#call<Monitor | null>('primary_monitor');
  availableMonitors = () => this.#call<Monitor[]>('available_monitors');
  monitorFromPoint = (x: number, y: number) => this.#call<Monitor | null>('monitor_from_point', { x, y });
  cursorPosition = () => this.#call<PhysicalPosition>('cursor_position');

  // Calls the handler at every close request of this page's window. Unless
  // the handler prevents it, the window is then asked to go for good; the
  // capability set refuses that, so the window stays as the native side left it.
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen(CLOSE_REQUESTED, async (event) => {
      const request = new CloseRequestedEvent(event);
      await handler(request);
      if (!request.isPreventDefault()) await this.destroy().catch(() => {});
    });
  }
}

const current = new WebWindow();

export function getCurrentWindow(): WebWindow {
  return current;
}

export function getAllWindows(): Promise<string[]> {
  return pluginInvoke<string[]>('window', 'get_all_windows');
}
