// The notification plugin's permission: granted while the desktop has a
// notification service.
import { pluginInvoke } from './core';

export type Permission = 'granted' | 'denied' | 'default';

export const isPermissionGranted = () => pluginInvoke<boolean>('notification', 'is_permission_granted');
export const requestPermission = () => pluginInvoke<Permission>('notification', 'request_permission');
