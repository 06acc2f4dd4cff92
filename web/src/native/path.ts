// The framework's base folders and path arithmetic (POSIX paths, lexical).
import { pluginInvoke } from './core';

export const BaseDirectory = {
  AppConfig: 1,
  AppData: 2,
  AppLocalData: 3,
  AppCache: 4,
  AppLog: 5,
  Config: 6,
  Data: 7,
  LocalData: 8,
  Cache: 9,
  Home: 10,
  Temp: 11,
  Resource: 12,
  Runtime: 13,
} as const;
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return pluginInvoke<string>('path', 'resolve_directory', { directory, path });
}

export const appConfigDir = () => resolveDirectory(BaseDirectory.AppConfig);
export const appDataDir = () => resolveDirectory(BaseDirectory.AppData);
export const appLocalDataDir = () => resolveDirectory(BaseDirectory.AppLocalData);
export const appCacheDir = () => resolveDirectory(BaseDirectory.AppCache);
export const appLogDir = () => resolveDirectory(BaseDirectory.AppLog);
export const homeDir = () => resolveDirectory(BaseDirectory.Home);
export const tempDir = () => resolveDirectory(BaseDirectory.Temp);

export function join(...paths: string[]): Promise<string> {
  return pluginInvoke<string>('path', 'join', { paths });
}

export function resolve(...paths: string[]): Promise<string> {
  return pluginInvoke<string>('path', 'resolve', { paths });
}

export function normalize(path: string): Promise<string> {
  return pluginInvoke<string>('path', 'normalize', { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return pluginInvoke<string>('path', 'basename', { path, ext });
}

export function dirname(path: string): Promise<string> {
  return pluginInvoke<string>('path', 'dirname', { path });
}

// The extension without its dot; rejects when the name has none.
export function extname(path: string): Promise<string> {
  return pluginInvoke<string>('path', 'extname', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return pluginInvoke<boolean>('path', 'is_absolute', { path });
}
