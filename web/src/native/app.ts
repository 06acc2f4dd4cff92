// The application's identity as the built-in configuration gives it.
import { pluginInvoke } from './core';

export const getName = () => pluginInvoke<string>('app', 'name');
export const getVersion = () => pluginInvoke<string>('app', 'version');
export const getIdentifier = () => pluginInvoke<string>('app', 'identifier');
export const getFrameworkVersion = () => pluginInvoke<string>('app', 'framework_version');
