// Opening mail, telephone and web addresses with the desktop's default handler.
import { pluginInvoke } from './core';

export async function open(address: string): Promise<void> {
  await pluginInvoke('shell', 'open', { path: address });
}
