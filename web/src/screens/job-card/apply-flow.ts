// The main view's applying for its cards: the apply state of each job, the
// five-second status poll, and the résumés and automatic applications the
// cards show. One flow lives as long as the main view.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { api, ApiError, finalApplyStatuses, type Application, type ApplyStatus, type JobViewModel, type Resume } from '../../services/api';
import { reportException, trackEvent } from '../../services/analytics';
import { autoApplyStore } from '../../services/auto-apply-toggle';

export const applyPollIntervalMs = 5_000;

export interface ApplyFlowState {
  readonly applyStates: ReadonlyMap<number, ApplyStatus>;
  readonly applyNotes: ReadonlyMap<number, string>;
  readonly resumes: readonly Resume[];
  readonly applicationsByJob: ReadonlyMap<number, Application>;
}

export type ApplyJob = Pick<JobViewModel, 'id' | 'company' | 'title' | 'isApplied'>;

const appliedStatuses = ['submitted', 'confirmed'];

export class ApplyFlow {
  #state: ApplyFlowState = { applyStates: new Map(), applyNotes: new Map(), resumes: [], applicationsByJob: new Map() };
  #listeners = new Set<() => void>();
  #polls = new Map<number, ReturnType<typeof setInterval>>();
  #live = true;

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getSnapshot = (): ApplyFlowState => this.#state;

  handleApply = async (job: ApplyJob, resumeId?: number | string): Promise<void> => {
    this.#setApplyState(job.id, { status: 'queuing', step: null });
    trackEvent('Apply Tapped', { source: 'feed', job_id: job.id, company_name: job.company, job_title: job.title, resume_id: resumeId });
    try {
      await api.apply.submit(job.id, resumeId);
    } catch (failure) {
      if (failure instanceof ApiError && failure.code === 'job_already_applied') {
        if (!this.#live) return;
        // Final: no poll follows.
        this.#setApplyState(job.id, { status: 'submitted', step: null }, failure.detail || undefined);
        return;
      }
      reportException(failure, { source: 'NotificationView.handleApply', job_id: job.id });
      if (this.#live) this.#setApplyState(job.id, { status: 'failed', step: null });
      return;
    }
    if (!this.#live) return;
    this.#setApplyState(job.id, { status: 'pending', step: null });
    this.pollApplyStatus(job.id);
  };

  pollApplyStatus = (jobId: number): void => {
    this.stopApplyPoll(jobId);
    if (!this.#live) return;
    const timer = setInterval(() => void this.#pollOnce(jobId, timer), applyPollIntervalMs);
    this.#polls.set(jobId, timer);
  };

  stopApplyPoll = (jobId: number): void => {
    clearInterval(this.#polls.get(jobId));
    this.#polls.delete(jobId);
  };

  isJobApplied = (job: Pick<JobViewModel, 'id' | 'isApplied'>): boolean => {
    const state = this.#state.applyStates.get(job.id);
    return state ? appliedStatuses.includes(state.status) : job.isApplied;
  };

  loadResumes = async (): Promise<void> => {
    try {
      const resumes = await api.resumes.list();
      if (this.#live) this.#change({ resumes });
    } catch {
      // the old list stays
    }
  };

  loadJobApplications = async (): Promise<void> => {
    try {
      const [user, page] = await Promise.all([api.users.getCurrentUser(), api.velkor.getApplications()]);
      if (!this.#live) return;
      autoApplyStore.applyServerState(user.auto_apply_enabled === true);
      const applicationsByJob = new Map<number, Application>();
      for (const application of page.applications) {
        if (!applicationsByJob.has(application.job_id)) applicationsByJob.set(application.job_id, application);
      }
      this.#change({ applicationsByJob });
    } catch {
      // the map stays as it was
    }
  };

  // The view is there (again): answers count from now on.
  attach(): void {
    this.#live = true;
  }

  // The view has gone: every poll ends and later answers change nothing.
  dispose(): void {
    this.#live = false;
    for (const jobId of [...this.#polls.keys()]) this.stopApplyPoll(jobId);
  }

  async #pollOnce(jobId: number, timer: ReturnType<typeof setInterval>): Promise<void> {
    let answer: ApplyStatus;
    try {
      answer = await api.apply.status.get(jobId);
    } catch {
      return;
    }
    // An answer that comes after its poll stopped must not undo the state that stopped it.
    if (this.#polls.get(jobId) !== timer) return;
    this.#setApplyState(jobId, { status: answer.status, step: answer.step ?? null });
    if (finalApplyStatuses.includes(answer.status)) this.stopApplyPoll(jobId);
  }

  #setApplyState(jobId: number, status: ApplyStatus, note?: string): void {
    const applyStates = new Map(this.#state.applyStates).set(jobId, status);
    if (note === undefined) this.#change({ applyStates });
    else this.#change({ applyStates, applyNotes: new Map(this.#state.applyNotes).set(jobId, note) });
  }

  #change(changes: Partial<ApplyFlowState>): void {
    this.#state = { ...this.#state, ...changes };
    for (const listener of [...this.#listeners]) listener();
  }
}

export type UseApplyFlow = ApplyFlowState &
  Pick<ApplyFlow, 'handleApply' | 'pollApplyStatus' | 'stopApplyPoll' | 'isJobApplied' | 'loadResumes' | 'loadJobApplications'>;

// The main view's flow: made with the view, its polls cancelled when it goes.
export function useApplyFlow(): UseApplyFlow {
  const [flow] = useState(() => new ApplyFlow());
  useEffect(() => {
    flow.attach();
    return () => flow.dispose();
  }, [flow]);
  const state = useSyncExternalStore(flow.subscribe, flow.getSnapshot);
  const { handleApply, pollApplyStatus, stopApplyPoll, isJobApplied, loadResumes, loadJobApplications } = flow;
  return { ...state, handleApply, pollApplyStatus, stopApplyPoll, isJobApplied, loadResumes, loadJobApplications };
}
