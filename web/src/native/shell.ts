// Opening mail, telephone and web addresses with the desktop's default handler.
import { pluginInvoke } from './core';

export async function open(address: string): Promise<void> {
  await pluginInvoke('shell', 'open', { path: address });
}

// The page's own window-open call opens nothing in the web view, so every
// outside address the page shows goes to the browser here, and only a web
// address does: anything else would reach another handler of the desktop.
export async function openWebAddress(address: string): Promise<boolean> {
  if (!URL.canParse(address)) return false;
  const { protocol } = new URL(address);
  if (protocol !== 'http:' && protocol !== 'https:') return false;
  await open(address);
  return true;
}

// For the page's buttons and links, which have nothing to show when opening
// fails: the failure is logged, never thrown. Resolves once the attempt is over.
export async function openInBrowser(address: string): Promise<void> {
  try {
    if (!(await openWebAddress(address))) console.warn('Not a web address; not opened.');
  } catch (failure) {
    console.error('The browser could not be opened:', failure);
  }
}
