// The link of the application's URL scheme that started it, if any.
import { pluginInvoke } from './core';

export const getCurrent = () => pluginInvoke<string[] | null>('deep-link', 'get_current');
