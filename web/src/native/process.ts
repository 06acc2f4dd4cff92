// Ending the application, or starting it again.
import { pluginInvoke } from './core';

export async function exit(code = 0): Promise<void> {
  await pluginInvoke('process', 'exit', { code });
}

export async function relaunch(): Promise<void> {
  await pluginInvoke('process', 'restart');
}
