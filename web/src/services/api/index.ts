// The product API client.
export { ApiError, configureApi, type ApiOptions } from './client';
export { api } from './endpoints';
export { salaryDisplay } from './salary';
export type * from './types';
export { finalApplyStatuses } from './types';
