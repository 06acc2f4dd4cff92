// The front end's only way to the native side: commands, events, channels,
// and the framework's plugins and core modules.
export { invoke, Channel, type InvokeArgs } from './core';
export { listen, emit, emitTo, type Event, type EventCallback, type UnlistenFn } from './event';
export { getCurrentWindow, getAllWindows, WebWindow, CloseRequestedEvent } from './window';
export type { Monitor, PhysicalPosition, PhysicalSize, Theme } from './window';
export { fetch } from './http';
export { exit as exitApp, relaunch as relaunchApp } from './process';
export * as app from './app';
export * as deepLink from './deep-link';
export * as fs from './fs';
export * as notification from './notification';
export * as path from './path';
export * as shell from './shell';
export * as updater from './updater';
export * as commands from './commands';
export type { JobToast } from './commands';
