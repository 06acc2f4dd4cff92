// The throwaway desktop's display, X11 or Wayland, behind one face: what
// programs need in their environment to reach it, its windows as a test sees
// them, the focus, and pictures of a window or the screen. The mode is chosen per run
// with TALVEXIA_E2E_DISPLAY=x11 (the default) or wayland.
import type { Child } from './processes.ts';

export type DisplayMode = 'x11' | 'wayland';

export function displayMode(): DisplayMode {
  const asked = process.env.TALVEXIA_E2E_DISPLAY ?? 'x11';
  if (asked !== 'x11' && asked !== 'wayland') throw new Error(`TALVEXIA_E2E_DISPLAY must be x11 or wayland, not "${asked}"`);
  return asked;
}

export interface DesktopWindow {
  id: string;
  width: number;
  height: number;
}

export interface DesktopDisplay {
  readonly mode: DisplayMode;
  // To be added to the environment of every program of the desktop.
  readonly env: Record<string, string>;
  // The mapped top-level windows titled exactly `title`, with their content sizes.
  visibleWindows(title: string): Promise<DesktopWindow[]>;
  // Every mapped top-level surface, menus included, titled or not.
  toplevels(): Promise<string[]>;
  // The window with the keyboard focus, if any.
  focusedWindow(): Promise<string | null>;
  focus(id: string): Promise<void>;
  // A PNG of one window (by its id) or, given null, of the whole screen.
  capture(file: string, windowId: string | null): Promise<void>;
  stop(): Promise<void>;
}

// How a display starts its programs: in the desktop's environment unless told
// otherwise, ended with the desktop.
export type Spawn = (name: string, argv: string[], options?: { extraPipes?: number; env?: NodeJS.ProcessEnv }) => Child;
