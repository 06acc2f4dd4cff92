// The product API as the front end uses it. Path ids go as decimal text and
// body keys in the order the service documents.
import { appConfig } from '../../config';
import { feedbackSource, wirePlatform } from '../../config/wire';
import { apiRequest } from './client';
import { readFeedPage } from './feed-job';
import { readSurveyStatus } from './survey-status';
import type { ApplicationsPage, ApplyStatus, Feed, Resume, ShareAnswer, SurveyStatus, User } from './types';

export const api = Object.freeze({
  jobs: Object.freeze({
    async getFeed(limit = 50, cursor?: string, onSent?: () => void): Promise<Feed> {
      const query = new URLSearchParams({ limit: String(limit) });
      if (cursor !== undefined) query.set('cursor', cursor);
      return readFeedPage(await apiRequest<unknown>(`/api/jobs/feed?${query}`, 'GET', undefined, true, onSent));
    },
    share: (jobId: number) => apiRequest<ShareAnswer>(`/api/jobs/${jobId}/share`, 'POST'),
  }),
  apply: Object.freeze({
    submit: (jobId: number, resumeId?: number | string) =>
      apiRequest<unknown>(`/api/apply/${jobId}`, 'POST', resumeId === undefined ? undefined : { resume_id: resumeId }),
    status: Object.freeze({
      get: (jobId: number) => apiRequest<ApplyStatus>(`/api/apply/${jobId}/status`),
    }),
  }),
  resumes: Object.freeze({
    async list(): Promise<Resume[]> {
      return (await apiRequest<{ resumes: Resume[] }>('/api/apply/resumes')).resumes;
    },
  }),
  notifications: Object.freeze({
    markRead: (notificationId: number) => apiRequest<unknown>(`/api/notifications/${notificationId}/read`, 'POST'),
    toggleNotInterested: (notificationId: number) =>
      apiRequest<unknown>(`/api/notifications/${notificationId}/not-interested`, 'POST'),
  }),
  devices: Object.freeze({
    registerToken: (token: string, deviceType: string, deviceName: string) =>
      apiRequest<unknown>('/api/devices/tokens', 'POST', { token, device_type: deviceType, device_name: deviceName }),
  }),
  feedback: Object.freeze({
    report: (text: string, kind = 'home', context: Record<string, unknown> = {}) =>
      apiRequest<unknown>('/api/feedback/report', 'POST', {
        text,
        kind,
        source: feedbackSource,
        context: { ...context, app_version: appConfig.version },
      }),
  }),
  surveys: Object.freeze({
    getStatus: async (): Promise<SurveyStatus> => readSurveyStatus(await apiRequest<unknown>('/api/survey/status')),
    submit: (answer: string, feedbackText?: string) =>
      apiRequest<unknown>('/api/survey/submit', 'POST', { answer, feedback_text: feedbackText || null, platform: wirePlatform }),
  }),
  users: Object.freeze({
    getCurrentUser: () => apiRequest<User>('/api/users/me'),
    async setAutoApplyEnabled(enabled: boolean): Promise<boolean | undefined> {
      return (await apiRequest<User>('/api/apply/autonomous/toggle', 'POST', { enabled })).auto_apply_enabled;
    },
  }),
  velkor: Object.freeze({
    getApplications: (limit = 0, offset = 0) =>
      apiRequest<ApplicationsPage>(limit > 0 ? `/api/apply/applications?limit=${limit}&offset=${offset}` : '/api/apply/applications'),
  }),
});
