// Records of the product API as the front end reads them (other fields are ignored).

export interface FeedJob {
  id: number;
  title: string;
  company: { name: string; logo_url?: string | null };
  location_display?: string | null;
  attributes?: { type: string; display_value?: string | null }[];
  salary_min?: number | null;
  salary_max?: number | null;
  salary_currency?: string | null;
  url: string;
  read_at?: string | null;
  is_not_interested?: boolean;
  is_applied?: boolean;
  is_apply_supported?: boolean;
  display_at?: string | null;
  created_at?: string | null;
  notification_id?: number | null;
  matched_skills?: { name: string }[];
  skill_count?: number;
}

export interface FeedPage {
  jobs: FeedJob[];
  has_more?: boolean;
  next_cursor?: string | null;
}

export interface JobViewModel {
  id: number;
  title: string;
  company: string;
  location: string;
  salary: string;
  url: string;
  logo: string;
  isUnread: boolean;
  isNotInterested: boolean;
  isApplied: boolean;
  isApplySupported: boolean;
  createdAt: Date;
  notificationId: number | null | undefined;
  skills: string[];
  skillCount: number;
}

export interface Feed {
  jobs: JobViewModel[];
  hasMore: boolean;
  nextCursor: string | null;
}

export type ApplyStep =
  | 'authenticating'
  | 'discovering_fields'
  | 'mapping_fields'
  | 'filling_form'
  | 'uploading_resume'
  | 'answering_questions'
  | 'submitting';

export interface ApplyStatus {
  status: string;
  step: ApplyStep | string | null;
}

// Final apply states; anything else is still in progress.
export const finalApplyStatuses: readonly string[] = ['submitted', 'failed', 'skipped', 'confirmed'];

export interface Resume {
  id: number | string;
  title: string;
  is_default: boolean;
}

export interface SurveyStatus {
  should_show: boolean;
  question: string;
  days_since_signup: number;
  attempt_number: number;
}

export interface User {
  auto_apply_enabled?: boolean;
}

export interface Application {
  id: number;
  job_id: number;
  job_title: string;
  company_name: string;
  company_logo_url: string | null;
  job_url: string | null;
  status: string;
  pipeline_stage: string | null;
  is_closed: boolean;
  is_ineligible: boolean;
  error: string | null;
  submitted_at: string | null;
  created_at: string | null;
  salary_min?: number | null;
  salary_max?: number | null;
  salary_currency?: string | null;
}

export interface ApplicationsPage {
  applications: Application[];
  total: number;
}

export interface ShareAnswer {
  share_url?: string;
}
