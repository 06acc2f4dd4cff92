// Values the product's service expects from this client on the wire. It knows
// the desktop client as its Windows one, so each stays as the service has it,
// on Linux too.
import { appConfig } from './index';

// `platform` of analytics events and person properties, and of survey answers.
export const wirePlatform = 'windows';

// `X-Client-Version` of every product API request.
export const clientVersionHeader = `windows/${appConfig.version}`;

// `source` of a feedback report.
export const feedbackSource = 'windows';

// Device registration after a sign-in: `device_type` and `device_name`.
export const deviceType = 'windows';
export const deviceName = 'Windows Desktop';

// Prefixes of the device id: the auth-configuration form ("win-" and base-36
// digits) and the socket and device-registration forms ("windows-" and a UUID).
export const configDeviceIdPrefix = 'win-';
export const deviceIdPrefix = 'windows-';
